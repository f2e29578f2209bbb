#include "scenes/match/OwnMotion.h"

#include "protocol/GameValues.h"
#include "rules/BuiltinMaps.h"
#include "rules/Motion.h"
#include "schema/Mushroom.h"
#include "schema/Player.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <cmath>
#include <cstring>

namespace {

std::optional<double> number(const msgpack::object& o)
{
    switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER:
        return static_cast<double>(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
        return static_cast<double>(o.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
        if (!std::isfinite(o.via.f64))
            return std::nullopt;
        return o.via.f64;
    default:
        return std::nullopt;
    }
}

int unit(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

} // namespace

std::optional<rules::MoveAck> OwnMotion::readAck(const msgpack::object& message)
{
    using rules::MoveAck;
    if (message.type != msgpack::type::MAP)
        return std::nullopt;
    rules::MoveAck a;
    bool seq = false, x = false, y = false;
    for (std::uint32_t i = 0; i < message.via.map.size; ++i) {
        const msgpack::object_kv& kv = message.via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR)
            return std::nullopt;
        const std::string_view key(kv.key.via.str.ptr, kv.key.via.str.size);
        const std::optional<double> v = number(kv.val);
        if (!v)
            return std::nullopt;
        if (key == MoveAck::kSeq)
            a.seq = *v, seq = true;
        else if (key == MoveAck::kAge)
            a.age = std::max(0.0, *v);
        else if (key == MoveAck::kX)
            a.pos.x = static_cast<float>(*v), x = true;
        else if (key == MoveAck::kY)
            a.pos.y = static_cast<float>(*v), y = true;
        else if (key == MoveAck::kHeadingX)
            a.heading.x = unit(*v);
        else if (key == MoveAck::kHeadingY)
            a.heading.y = unit(*v);
        else if (key == MoveAck::kSpeedFactor)
            a.speedFactor = static_cast<float>(*v);
        else if (key == MoveAck::kEffectLeft)
            a.effectLeft = std::max(0.0, *v);
        else if (key == MoveAck::kHuntLeft)
            a.huntLeft = std::max(0.0, *v);
    }
    if (!seq || !x || !y)
        return std::nullopt;
    return a;
}

void OwnMotion::start(const void* room, int mapType, const Player& player, double now)
{
    if (room != room_) {
        room_ = room; // a new connection counts from 0
        movesSent_ = 0;
    }
    const rules::MapSet& maps = rules::builtinMaps();
    if (mapType < 0 || mapType >= maps.count()) {
        predictor_.reset();
        return;
    }
    predictor_ = std::make_unique<OwnPredictor>(maps.get(mapType));
    predictor_->reset({player.x, player.y}, netsync::schema::truncateToInt(player.cha) == protocol::kLionCharacter,
                      player.isLionHelper);
    predictor_->advance(now, false);
}

void OwnMotion::steer(std::optional<float> x, std::optional<float> y, double now)
{
    const std::optional<rules::Dir> d = rules::steering(x, y);
    if (!d)
        return;
    ++movesSent_;
    if (predictor_)
        predictor_->steer(*d, movesSent_, now);
}

bool OwnMotion::hunting(const State* state) { return state && state->lionCatchCountdownTime == 0; }

bool OwnMotion::onMessage(const msgpack::object& message, double now, const State* state)
{
    const std::optional<rules::MoveAck> ack = readAck(message);
    if (!ack)
        return false;
    if (predictor_)
        predictor_->acknowledge(*ack, now, hunting(state));
    return true;
}

void OwnMotion::onReport(const Player& player, double now)
{
    if (predictor_)
        predictor_->report({player.x, player.y}, now);
}

void OwnMotion::onCaught()
{
    if (predictor_)
        predictor_->setCaught(true);
}

motion::Point OwnMotion::frame(double now, const State* state, const Player* own, motion::Point reported)
{
    if (!predictor_)
        return reported;
    std::vector<OwnPredictor::Item> items;
    if (state && state->mushrooms)
        for (const auto& [key, m] : state->mushrooms->items) {
            if (!m || m->isEat)
                continue;
            OwnPredictor::Item item{key, {m->x, m->y}, netsync::schema::truncateToInt(m->type)};
            if (state->players)
                for (const auto& [pk, p] : state->players->items)
                    if (p && p != own && !p->disconnect && p->cha != 0 &&
                        rules::touches(rules::MatchSettings{}, {p->x, p->y}, item.at))
                        item.othersNear = true;
            items.push_back(item);
        }
    predictor_->setItems(std::move(items), own && own->havePill);
    // Taking over from the drawn reports (the first steer): glide from where the animal
    // is shown, before this frame's move, so the move itself shows at once.
    const bool was = predicted_;
    predicted_ = predictor_->predicting();
    if (predicted_ && !was)
        predictor_->blendFrom({reported.x, reported.y});
    predictor_->advance(now, hunting(state));
    if (!predictor_->predicting()) {
        predicted_ = false;
        return reported;
    }
    const rules::Vec2 p = predictor_->drawn();
    return {p.x, p.y};
}
