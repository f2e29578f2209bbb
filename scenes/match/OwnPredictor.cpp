#include "scenes/match/OwnPredictor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
}

OwnPredictor::OwnPredictor(const rules::GameMap& map, const rules::MatchSettings& settings)
    : map_(map), settings_(settings), huntAt_(kNever)
{
}

void OwnPredictor::reset(rules::Vec2 at, bool lion, bool caught)
{
    animal_ = {};
    animal_.pos = at;
    animal_.lion = lion;
    animal_.caught = caught;
    offset_ = {};
    inputs_.clear();
    firstUnacked_ = -1;
    started_ = false;
    huntAt_ = kNever;
}

void OwnPredictor::setCaught(bool caught)
{
    animal_.caught = caught;
    offset_ = {}; // the server changed the animal on purpose: no glide
}

void OwnPredictor::steer(rules::Dir wanted, double seq, double now)
{
    advance(now, hunting_);
    animal_.wanted = wanted;
    inputs_.push_back({seq, wanted, now});
    if (firstUnacked_ < 0)
        firstUnacked_ = now;
}

void OwnPredictor::setItems(std::vector<Item> items, bool holdsPill)
{
    // An item eaten (gone from the list) where the own animal is, that this prediction
    // has not run over yet: the own animal took it (the server's tick came first).
    for (const Item& gone : items_) {
        const bool listed = std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.key == gone.key; });
        if (listed || gone.othersNear || eaten_.count(gone.key) || !rules::mayEat(animal_, gone.type, holdsPill_) ||
            !rules::touches(settings_, animal_.pos, gone.at))
            continue;
        rules::applyItem(settings_, animal_, gone.type, last_);
        eaten_.insert(gone.key);
    }
    items_ = std::move(items);
    holdsPill_ = holdsPill;
    // Forget what the state no longer lists.
    for (auto it = eaten_.begin(); it != eaten_.end();) {
        const bool listed = std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.key == *it; });
        it = listed ? std::next(it) : eaten_.erase(it);
    }
}

void OwnPredictor::simulate(rules::Animal& a, double from, double to, bool hunting, std::set<std::string>& eaten) const
{
    // Items are touched where the server looks: at its ticks (their times on this
    // clock are known from the acknowledgements; before one, at every step).
    constexpr double kTick = 0.05;
    while (to - from > 1e-9) {
        double until = std::min(to, from + kTick);
        // The hunt begins at its very moment: a step does not run over it.
        if (!hunting && huntAt_ > from + 1e-9 && huntAt_ < until)
            until = huntAt_;
        const bool hunts = hunting || from >= huntAt_ - 1e-9;
        bool tick = tickAt_ < 0;
        if (tickAt_ >= 0) {
            // The first tick after `from` (a tick within a hair of `from` is behind it).
            const double next = tickAt_ + (std::floor((from - tickAt_) / kTick + 1e-6) + 1) * kTick;
            if (next <= until + 1e-6) {
                until = next;
                tick = true;
            }
        }
        if (!a.wanted.none() || !a.heading.none()) // at rest it stays exactly where it is
            rules::advanceBetween(map_, settings_, a, hunts, from, until);
        else
            rules::endEffects(a, until);
        from = until;
        if (!tick)
            continue;
        for (const Item& item : items_) {
            if (eaten.count(item.key) || !rules::mayEat(a, item.type, holdsPill_) ||
                !rules::touches(settings_, a.pos, item.at))
                continue;
            rules::applyItem(settings_, a, item.type, from);
            eaten.insert(item.key);
        }
    }
    rules::endEffects(a, to);
}

void OwnPredictor::advance(double now, bool hunting)
{
    hunting_ = hunting;
    if (!started_) {
        started_ = true;
        last_ = now;
    }
    const double dt = now - last_;
    if (dt > 0) {
        simulate(animal_, last_, now, hunting, eaten_);
        const float fade = static_cast<float>(std::exp(-dt / kBlendSeconds));
        offset_.x *= fade;
        offset_.y *= fade;
        if (std::hypot(offset_.x, offset_.y) < 0.05f)
            offset_ = {};
    }
    last_ = std::max(last_, now);
    if (!acked_ && firstUnacked_ >= 0 && now - firstUnacked_ > kAckPatience)
        off_ = true;
}

void OwnPredictor::acknowledge(const rules::MoveAck& ack, double now, bool hunting)
{
    acked_ = true;
    off_ = false;
    firstUnacked_ = -1;
    // Forget the moves the server has passed; keep the one it follows.
    while (inputs_.size() > 1 && inputs_[1].seq <= ack.seq)
        inputs_.pop_front();
    if (inputs_.empty() || inputs_.front().seq != ack.seq)
        return; // not a move of this prediction (one sent before a reset)
    advance(now, hunting);

    // The server's animal, at the moment of this client's clock it stands for.
    rules::Animal a = animal_;
    a.pos = ack.pos;
    a.heading = ack.heading;
    a.wanted = inputs_.front().wanted;
    a.speedFactor = ack.speedFactor;
    double t = std::min(now, inputs_.front().at + ack.age);
    tickAt_ = t; // the server reported right after a tick
    if (ack.huntLeft > 0 && animal_.lion)
        huntAt_ = t + ack.huntLeft;
    a.effectUntil = ack.effectLeft > 0 ? t + ack.effectLeft : 0;
    // Items the state still lists uneaten may be eaten on the way (those the server
    // has eaten are gone from the list: their patch comes before this message).
    std::set<std::string> eaten;
    for (std::size_t i = 1; i < inputs_.size(); ++i) {
        const Input& in = inputs_[i];
        if (in.at > t) {
            simulate(a, t, in.at, hunting, eaten);
            t = in.at;
        }
        a.wanted = in.wanted;
    }
    simulate(a, t, now, hunting, eaten);
    eaten_ = std::move(eaten);

    const rules::Vec2 before = drawn();
    lastCorrection_ = rules::distance(a.pos, animal_.pos);
    ++corrections_;
    animal_ = a;
    if (lastCorrection_ > kSnapDistance) {
        offset_ = {};
        return;
    }
    offset_ = {before.x - animal_.pos.x, before.y - animal_.pos.y};
}

void OwnPredictor::blendFrom(rules::Vec2 shown)
{
    offset_ = {shown.x - animal_.pos.x, shown.y - animal_.pos.y};
    if (std::hypot(offset_.x, offset_.y) > kSnapDistance)
        offset_ = {};
}

void OwnPredictor::report(rules::Vec2 at, double)
{
    if (!predicting()) {
        // Nothing steered yet: the server's word is the position (a respawn, the start).
        animal_.pos = at;
        offset_ = {};
    }
}

rules::Vec2 OwnPredictor::drawn() const { return {animal_.pos.x + offset_.x, animal_.pos.y + offset_.y}; }
