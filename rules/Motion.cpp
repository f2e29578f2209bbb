#include "rules/Motion.h"

namespace rules {
namespace {

int sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

} // namespace

std::optional<Dir> steering(std::optional<float> x, std::optional<float> y)
{
    if (!x && !y)
        return std::nullopt;
    return Dir{sign(x.value_or(0)), sign(y.value_or(0))};
}

float speedOf(const MatchSettings& rules, const Animal& a)
{
    return (a.hunter() ? rules.lionSpeed : rules.animalSpeed) * a.speedFactor;
}

void endEffects(Animal& a, double now)
{
    if (a.effectUntil > 0 && now >= a.effectUntil) {
        a.speedFactor = 1;
        a.effectUntil = 0;
    }
}

bool advance(const GameMap& map, const MatchSettings& rules, Animal& a, bool hunting, double dt)
{
    if (a.lion && !hunting) {
        a.heading = {};
        return false;
    }
    map.move(a.pos, a.heading, a.wanted, speedOf(rules, a) * static_cast<float>(dt));
    return true;
}

bool advanceBetween(const GameMap& map, const MatchSettings& rules, Animal& a, bool hunting, double from, double to)
{
    endEffects(a, from);
    if (to <= from)
        return !(a.lion && !hunting);
    bool moved = true;
    if (a.effectUntil > from && a.effectUntil < to) {
        moved = advance(map, rules, a, hunting, a.effectUntil - from);
        from = a.effectUntil;
        endEffects(a, from);
    }
    return advance(map, rules, a, hunting, to - from) && moved;
}

bool mayEat(const Animal& a, int type, bool holdsPill) { return !(type == kPill && (a.hunter() || holdsPill)); }

bool touches(const MatchSettings& rules, Vec2 animal, Vec2 item)
{
    return distance(animal, item) <= rules.pickupRadius;
}

bool applyItem(const MatchSettings& rules, Animal& a, int type, double now)
{
    switch (type) {
    case kSpeedUpBig:
        a.speedFactor = rules.speedUpFactor1;
        a.effectUntil = now + rules.speedUpSeconds;
        return false;
    case kSpeedUpSmall:
        a.speedFactor = rules.speedUpFactor2;
        a.effectUntil = now + rules.speedUpSeconds;
        return false;
    case kSlowDown:
        a.speedFactor = rules.slowDownFactor;
        a.effectUntil = now + rules.slowDownSeconds;
        return false;
    case kPill:
        return true;
    default:
        return false;
    }
}

} // namespace rules
