#include "scenes/match/HudPlacement.h"

#include "rules/BuiltinMaps.h"
#include "scenes/kit/ConfigUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hudplacement {
namespace {

// The band's centre may go from just above the player bar to below the clock.
constexpr float kLowest = 620;
constexpr float kHighest = 1900;
constexpr float kStep = 10;
// Room to a spawn beyond which more room counts for nothing.
constexpr float kEnough = 40;

} // namespace

float clearY(int mapType, float preferredY, float halfHeight, float halfWidth, const std::vector<Band>& taken)
{
    const rules::MapSet& maps = rules::builtinMaps();
    if (mapType < 0 || mapType >= maps.count())
        return preferredY;
    const rules::GameMap& map = maps.get(mapType);
    std::vector<rules::Vec2> points = map.spawns();
    points.push_back(map.lionSpawn());
    const float cx = ConfigUtil::centerX;

    float bestY = preferredY;
    float bestRoom = -std::numeric_limits<float>::max();
    float bestShift = std::numeric_limits<float>::max();
    for (float y = kLowest; y <= kHighest; y += kStep) {
        // The room left between the band and the nearest animal standing in its width.
        float room = kEnough;
        for (const rules::Vec2& p : points) {
            if (std::fabs(p.x - cx) > halfWidth + kAnimalHalfWidth)
                continue;
            const float gap =
                y >= p.y ? (y - halfHeight) - (p.y + kAnimalAbove) : (p.y - kAnimalBelow) - (y + halfHeight);
            room = std::min(room, gap);
        }
        for (const Band& b : taken)
            room = std::min(room, std::fabs(b.y - y) - halfHeight - b.halfHeight);
        const float shift = std::fabs(y - preferredY);
        if (room > bestRoom || (room == bestRoom && shift < bestShift)) {
            bestRoom = room;
            bestShift = shift;
            bestY = y;
        }
    }
    return bestY;
}

} // namespace hudplacement
