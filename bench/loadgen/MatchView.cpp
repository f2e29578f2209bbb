#include "bench/loadgen/MatchView.h"
#include "protocol/GameValues.h"

#include "schema/State.h"

#include <cmath>
#include <exception>
#include <limits>

namespace loadgen {

namespace {

constexpr float kStep = 0.2f;   // the steering message's component size
constexpr float kDeadZone = 24; // design units: closer than this on an axis, do not steer on it

bool hunter(const Player& p) { return p.cha == protocol::kLionCharacter || p.isLionHelper; }

float axis(float d) { return std::fabs(d) < kDeadZone ? 0.0f : (d > 0 ? kStep : -kStep); }

} // namespace

MatchView::MatchView() : state_(std::make_unique<State>()) {}
MatchView::~MatchView() = default;

bool MatchView::apply(std::string_view payload, std::string* error)
{
    try {
        state_->decode(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()),
                       nullptr, &budget_);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

bool MatchView::running() const { return state_->startGame && !state_->gameOver; }
bool MatchView::over() const { return state_->gameOver; }
bool MatchView::waiting() const { return !state_->startGame && !state_->gameOver; }

int MatchView::present() const
{
    int n = 0;
    for (const auto& [id, p] : state_->players->items)
        if (p && !p->disconnect)
            ++n;
    return n;
}

int MatchView::caught() const
{
    int n = 0;
    for (const auto& [id, p] : state_->players->items)
        if (p && p->isLionHelper)
            ++n;
    return n;
}

Steer MatchView::steer(const std::string& sessionId, Steer wander) const
{
    const auto& players = state_->players->items;
    const auto me = players.find(sessionId);
    if (me == players.end() || !me->second || !hunter(*me->second))
        return wander;
    const Player& self = *me->second;
    const Player* other = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const auto& [id, p] : players) {
        if (!p || hunter(*p) || p->disconnect || p->cha == 0)
            continue;
        const float d = (p->x - self.x) * (p->x - self.x) + (p->y - self.y) * (p->y - self.y);
        if (d < best) {
            best = d;
            other = p;
        }
    }
    if (!other)
        return wander;
    Steer s{axis(other->x - self.x), axis(other->y - self.y)};
    return s.dx == 0 && s.dy == 0 ? wander : s;
}

} // namespace loadgen
