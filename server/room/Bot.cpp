#include "server/room/Bot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace server {

Dir chooseBotDirection(const GameMap& map, Vec2 self, Dir heading, bool hunter, const std::vector<Vec2>& others,
                       std::mt19937& rng, const std::vector<Vec2>& mates)
{
    static const Dir kFour[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static const Dir kEight[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    constexpr float kLookAhead = 160.0f;
    // Closer than this to a bot on the same side costs score: bots keep apart instead
    // of piling onto one spot (where they would hide a player's animal).
    constexpr float kSpread = 260.0f;

    auto nearestOf = [](const std::vector<Vec2>& points, Vec2 p) {
        float best = std::numeric_limits<float>::max();
        for (Vec2 o : points)
            best = std::min(best, std::hypot(o.x - p.x, o.y - p.y));
        return best;
    };
    auto nearest = [&](Vec2 p) { return nearestOf(others, p); };
    std::uniform_real_distribution<float> noise(0.0f, 40.0f);
    const Dir* dirs = map.isMaze() ? kFour : kEight;
    const int n = map.isMaze() ? 4 : 8;
    Dir best = heading;
    float bestScore = -std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i) {
        Vec2 p = self;
        Dir h = heading;
        float moved = map.move(p, h, dirs[i], kLookAhead);
        if (moved < 1.0f)
            continue;
        float score;
        if (others.empty())
            score = moved; // nobody to chase or flee: wander
        else
            score = hunter ? -nearest(p) : nearest(p);
        if (!mates.empty())
            score -= std::max(0.0f, kSpread - nearestOf(mates, p));
        score += noise(rng);
        if (score > bestScore) {
            bestScore = score;
            best = dirs[i];
        }
    }
    return best;
}

} // namespace server
