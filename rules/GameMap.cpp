#include "rules/GameMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rules {
namespace {

constexpr float kEps = 0.01f;
// Open maps: an animal stops this far short of an edge, so it is never inside.
constexpr float kOpenGap = 0.001f;

// How far p goes along (vx, vy) before it enters the inside of o (max: never).
float entryInto(const Rect& o, Vec2 p, float vx, float vy)
{
    float in = -std::numeric_limits<float>::max(), out = std::numeric_limits<float>::max();
    auto slab = [&](float pc, float vc, float lo, float hi) {
        if (vc == 0) {
            if (!(pc > lo && pc < hi))
                out = -1; // beside it all the way
            return;
        }
        const float a = (lo - pc) / vc, b = (hi - pc) / vc;
        in = std::max(in, std::min(a, b));
        out = std::min(out, std::max(a, b));
    };
    slab(p.x, vx, o.x1, o.x2);
    slab(p.y, vy, o.y1, o.y2);
    if (out <= in || out <= 0)
        return std::numeric_limits<float>::max();
    return std::max(0.0f, in);
}

} // namespace

GameMap::GameMap(const MapData& d)
{
    if (d.mapType < 0 || d.mapType >= MapSet::kCount)
        throw MapError("\"mapType\" must be 0 to 3");
    if (d.spawns.size() < kMinSpawns)
        throw MapError("\"spawns\" must list at least 5 points");
    mapType_ = d.mapType;
    name_ = d.name;
    spawns_ = d.spawns;
    lionSpawn_ = d.lionSpawn;
    if (isMaze()) {
        if (d.roads.empty())
            throw MapError("\"roads\" must list road segments");
        for (const Rect& r : d.roads) {
            if (r.x1 != r.x2 && r.y1 != r.y2)
                throw MapError("a road is not axis-aligned");
            roads_.push_back({std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)});
        }
        auto onRoad = [&](Vec2 p) {
            Vec2 s = snap(p);
            return std::fabs(s.x - p.x) < 1.0f && std::fabs(s.y - p.y) < 1.0f;
        };
        for (Vec2 s : spawns_)
            if (!onRoad(s))
                throw MapError("a spawn is not on a road");
        if (!onRoad(lionSpawn_))
            throw MapError("\"lionSpawn\" is not on a road");
    } else {
        const Rect& b = d.bounds;
        if (!(b.x1 < b.x2 && b.y1 < b.y2))
            throw MapError("\"bounds\" is empty");
        bounds_ = b;
        for (const Rect& o : d.obstacles) {
            if (!(o.x1 < o.x2 && o.y1 < o.y2))
                throw MapError("an obstacle is empty");
            obstacles_.push_back(
                {o.x1 - kObstacleMargin, o.y1 - kObstacleMargin, o.x2 + kObstacleMargin, o.y2 + kObstacleMargin});
        }
        for (Vec2 s : spawns_)
            if (blocked(s))
                throw MapError("a spawn lies inside an obstacle or outside the bounds");
        if (blocked(lionSpawn_))
            throw MapError("\"lionSpawn\" lies inside an obstacle");
    }
}

MapSet::MapSet(std::vector<GameMap> maps) : maps_(std::move(maps))
{
    if (maps_.empty())
        throw MapError("no maps loaded");
    for (std::size_t i = 0; i < maps_.size(); ++i)
        if (maps_[i].mapType() != static_cast<int>(i))
            throw MapError("maps must be given in mapType order");
}

// ---- geometry --------------------------------------------------------------

Vec2 GameMap::snap(Vec2 p) const
{
    if (!isMaze()) {
        p.x = std::clamp(p.x, bounds_.x1, bounds_.x2);
        p.y = std::clamp(p.y, bounds_.y1, bounds_.y2);
        return p;
    }
    Vec2 best = p;
    float bestD = std::numeric_limits<float>::max();
    for (const Rect& r : roads_) {
        Vec2 q{std::clamp(p.x, r.x1, r.x2), std::clamp(p.y, r.y1, r.y2)};
        float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        if (d < bestD) {
            bestD = d;
            best = q;
        }
    }
    return best;
}

bool GameMap::blocked(Vec2 p) const
{
    if (p.x < bounds_.x1 || p.x > bounds_.x2 || p.y < bounds_.y1 || p.y > bounds_.y2)
        return true;
    for (const Rect& o : obstacles_)
        if (p.x > o.x1 && p.x < o.x2 && p.y > o.y1 && p.y < o.y2)
            return true;
    return false;
}

// Whether a road leaves p in direction d (a single axis).
bool GameMap::open(Vec2 p, Dir d) const
{
    for (const Rect& r : roads_) {
        bool horizontal = r.y1 == r.y2;
        bool vertical = r.x1 == r.x2;
        if (d.x != 0 && horizontal && std::fabs(r.y1 - p.y) < kEps) {
            if (d.x > 0 && p.x >= r.x1 - kEps && p.x < r.x2 - kEps)
                return true;
            if (d.x < 0 && p.x <= r.x2 + kEps && p.x > r.x1 + kEps)
                return true;
        }
        if (d.y != 0 && vertical && std::fabs(r.x1 - p.x) < kEps) {
            if (d.y > 0 && p.y >= r.y1 - kEps && p.y < r.y2 - kEps)
                return true;
            if (d.y < 0 && p.y <= r.y2 + kEps && p.y > r.y1 + kEps)
                return true;
        }
    }
    return false;
}

// Distance along d to the next point where the choice of road can change: the end
// of the road, a crossing road, or the start of a road on the same line.
float GameMap::distanceToNode(Vec2 p, Dir d) const
{
    const bool alongX = d.x != 0;
    const float here = alongX ? p.x : p.y;
    const float line = alongX ? p.y : p.x;
    const int sign = alongX ? d.x : d.y;
    float best = std::numeric_limits<float>::max();
    auto consider = [&](float c) {
        float dist = (c - here) * static_cast<float>(sign);
        if (dist > kEps && dist < best)
            best = dist;
    };
    for (const Rect& r : roads_) {
        bool horizontal = r.y1 == r.y2;
        bool vertical = r.x1 == r.x2;
        bool sameLine =
            alongX ? (horizontal && std::fabs(r.y1 - line) < kEps) : (vertical && std::fabs(r.x1 - line) < kEps);
        bool crossing = alongX ? (vertical && line >= r.y1 - kEps && line <= r.y2 + kEps)
                               : (horizontal && line >= r.x1 - kEps && line <= r.x2 + kEps);
        if (sameLine) {
            consider(alongX ? r.x1 : r.y1);
            consider(alongX ? r.x2 : r.y2);
        } else if (crossing) {
            consider(alongX ? r.x1 : r.y1);
        }
    }
    return best;
}

float GameMap::move(Vec2& pos, Dir& heading, Dir wanted, float distance) const
{
    if (distance <= 0)
        return 0;
    return isMaze() ? moveMaze(pos, heading, wanted, distance) : moveOpen(pos, wanted, distance);
}

float GameMap::moveMaze(Vec2& pos, Dir& heading, Dir wanted, float distance) const
{
    float covered = 0;
    for (int guard = 0; guard < 64 && distance - covered > kEps; ++guard) {
        // Preference: a wanted turn, then a wanted direction on the current axis,
        // then carrying on the way we were going.
        Dir candidates[4];
        int n = 0;
        Dir wx{wanted.x, 0}, wy{0, wanted.y};
        bool movingX = heading.x != 0;
        if (!wx.none() && !wy.none()) {
            candidates[n++] = movingX ? wy : wx;
            candidates[n++] = movingX ? wx : wy;
        } else if (!wanted.none()) {
            candidates[n++] = wx.none() ? wy : wx;
        }
        if (!heading.none())
            candidates[n++] = heading;
        Dir chosen;
        for (int i = 0; i < n; ++i) {
            if (open(pos, candidates[i])) {
                chosen = candidates[i];
                break;
            }
        }
        if (chosen.none()) {
            heading = {};
            break;
        }
        heading = chosen;
        float step = std::min(distanceToNode(pos, chosen), distance - covered);
        pos.x += static_cast<float>(chosen.x) * step;
        pos.y += static_cast<float>(chosen.y) * step;
        covered += step;
    }
    // Land exactly on the road line so the next comparisons stay exact.
    pos = snap(pos);
    return covered;
}

// How far p can go along the unit vector (vx, vy) before it would leave the bounds
// or enter an obstacle (the obstacles' insides are open: their edges are free).
float GameMap::freeRun(Vec2 p, float vx, float vy) const
{
    float t = std::numeric_limits<float>::max();
    if (vx > 0)
        t = std::min(t, (bounds_.x2 - p.x) / vx);
    if (vx < 0)
        t = std::min(t, (bounds_.x1 - p.x) / vx);
    if (vy > 0)
        t = std::min(t, (bounds_.y2 - p.y) / vy);
    if (vy < 0)
        t = std::min(t, (bounds_.y1 - p.y) / vy);
    for (const Rect& o : obstacles_)
        t = std::min(t, entryInto(o, p, vx, vy));
    return std::max(0.0f, t);
}

// Sliding along `axis` (0: x, 1: y) in direction `sign`, blocked on the way (ux, uy):
// how far until the straight way opens again (past the corner of what blocks it).
float GameMap::reopenAfter(Vec2 p, int axis, int sign, float ux, float uy) const
{
    float best = std::numeric_limits<float>::max();
    for (const Rect& o : obstacles_) {
        // Only the obstacles the straight way runs into from here.
        if (entryInto(o, p, ux, uy) > kOpenGap + kEps)
            continue;
        const float edge = axis == 0 ? (sign > 0 ? o.x2 - p.x : p.x - o.x1) : (sign > 0 ? o.y2 - p.y : p.y - o.y1);
        if (edge > kEps)
            best = std::min(best, edge + kOpenGap);
    }
    return best;
}

// Open maps: straight on; blocked, it slides along the edge (x first) at the speed
// of the move along that axis, until the straight way opens again. The motion does
// not depend on how a distance is split into steps, so a client moving its own
// animal at its frame rate follows the server's path exactly.
float GameMap::moveOpen(Vec2& pos, Dir wanted, float distance) const
{
    if (wanted.none())
        return 0;
    const float len = std::sqrt(static_cast<float>(wanted.x * wanted.x + wanted.y * wanted.y));
    const float ux = static_cast<float>(wanted.x) / len, uy = static_cast<float>(wanted.y) / len;
    float left = distance, covered = 0;
    for (int guard = 0; guard < 16 && left > kEps; ++guard) {
        const float run = freeRun(pos, ux, uy) - kOpenGap;
        if (run > kEps) {
            const float s = std::min(run, left);
            pos.x += ux * s;
            pos.y += uy * s;
            left -= s;
            covered += s;
            continue;
        }
        bool slid = false;
        for (int axis = 0; axis < 2 && !slid; ++axis) {
            const float c = axis == 0 ? ux : uy;
            if (c == 0)
                continue;
            const int sign = c > 0 ? 1 : -1;
            const float along =
                freeRun(pos, axis == 0 ? static_cast<float>(sign) : 0.0f, axis == 1 ? static_cast<float>(sign) : 0.0f) -
                kOpenGap;
            if (along <= kEps)
                continue;
            const float s = std::min({along, left * std::fabs(c), reopenAfter(pos, axis, sign, ux, uy)});
            (axis == 0 ? pos.x : pos.y) += static_cast<float>(sign) * s;
            const float used = s / std::fabs(c);
            left -= used;
            covered += used;
            slid = true;
        }
        if (!slid)
            break;
    }
    return covered;
}

Vec2 GameMap::randomPlace(std::mt19937& rng) const
{
    if (isMaze()) {
        float total = 0;
        for (const Rect& r : roads_)
            total += (r.x2 - r.x1) + (r.y2 - r.y1);
        std::uniform_real_distribution<float> pick(0, total);
        float at = pick(rng);
        for (const Rect& r : roads_) {
            float len = (r.x2 - r.x1) + (r.y2 - r.y1);
            if (at <= len) {
                Vec2 p = r.y1 == r.y2 ? Vec2{r.x1 + at, r.y1} : Vec2{r.x1, r.y1 + at};
                return snap({std::round(p.x), std::round(p.y)});
            }
            at -= len;
        }
        return spawns_.front();
    }
    std::uniform_real_distribution<float> px(bounds_.x1, bounds_.x2), py(bounds_.y1, bounds_.y2);
    for (int i = 0; i < 200; ++i) {
        Vec2 p{std::round(px(rng)), std::round(py(rng))};
        if (!blocked(p))
            return p;
    }
    return spawns_.front();
}

} // namespace rules
