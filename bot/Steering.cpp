#include "bot/Steering.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace burrow::bot {

namespace {

constexpr float kLookAhead = 220;  // units ahead a direction is judged at
constexpr float kWallMargin = 120; // closer than this to a wall costs score
constexpr float kKeepBonus = 40;   // the current direction wins ties by this much

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point ahead(Point p, Heading h)
{
    const float n = (h.x != 0 && h.y != 0) ? 0.70710678f : 1.0f;
    return {p.x + h.x * n * kLookAhead, p.y + h.y * n * kLookAhead};
}

float nearest(Point p, const std::vector<Point>& others)
{
    float best = std::numeric_limits<float>::infinity();
    for (const Point& o : others)
        best = std::min(best, distance(p, o));
    return best;
}

// 0 well inside the field, down to -kWallMargin near a wall, far below outside it.
float wallCost(Point p, const Field& f)
{
    const float c = std::min({p.x - f.minX, f.maxX - p.x, p.y - f.minY, f.maxY - p.y});
    if (c < 0)
        return -1000 + c;
    return std::min(c, kWallMargin) - kWallMargin;
}

} // namespace

Heading chooseHeading(const SteeringInput& in)
{
    std::vector<Heading> candidates = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    if (in.diagonal)
        candidates.insert(candidates.end(), {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}});

    const auto isBlocked = [&](Heading h) {
        return std::find(in.blocked.begin(), in.blocked.end(), h) != in.blocked.end();
    };
    const bool allBlocked = std::all_of(candidates.begin(), candidates.end(), isBlocked);

    const Point centre{(in.field.minX + in.field.maxX) / 2, (in.field.minY + in.field.maxY) / 2};
    Point target{};
    bool haveTarget = false;
    if (in.hunter && !in.prey.empty()) {
        float best = std::numeric_limits<float>::infinity();
        for (const Point& p : in.prey)
            if (const float d = distance(in.self, p); d < best) {
                best = d;
                target = p;
            }
        haveTarget = true;
    }

    Heading chosen = in.current;
    float chosenScore = -std::numeric_limits<float>::infinity();
    for (const Heading& h : candidates) {
        if (!allBlocked && isBlocked(h))
            continue;
        const Point p = ahead(in.self, h);
        float score = 0;
        if (haveTarget) {
            score = -distance(p, target);
        } else if (!in.hunter && !in.hunters.empty()) {
            score = nearest(p, in.hunters);
            // Running into a wall corners the animal: prefer open space.
            score += wallCost(p, in.field);
        } else {
            // Nobody to flee from or chase: roam toward open space.
            score = -0.25f * distance(p, centre) + wallCost(p, in.field);
        }
        if (h == in.current)
            score += kKeepBonus;
        if (score > chosenScore) {
            chosenScore = score;
            chosen = h;
        }
    }
    return chosen;
}

} // namespace burrow::bot
