/*
 * Reads map files into checked GameMap objects and works out movement on them. fromJson fills
 * either the road list (mapType 0) or the bounds and obstacles (1 to 3), and the geometry methods
 * rely on the shapes it enforces there. move() hands maze travel to moveMaze, which picks a
 * direction with open(), runs to the next junction with distanceToNode() and finally snaps to the
 * road. On the other maps moveOpen advances in short steps that blocked() accepts or refuses.
 * Movement changes only the caller's position and heading, never the map.
 */
#include "server/GameMap.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace server {
namespace {

// Tolerance in map units for matching a position to a road line, ignoring a node already reached,
// and treating the rest of a move as done.
constexpr float kEps = 0.01f;

float num(const nlohmann::json& v, const std::string& what) {
    if (!v.is_number()) throw MapError(what + " must be a number");
    return v.get<float>();
}

// The exact length matters: callers index the result up to n - 1 without checking again.
std::vector<float> numbers(const nlohmann::json& v, std::size_t n, const std::string& what) {
    if (!v.is_array() || v.size() != n)
        throw MapError(what + " must be an array of " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const auto& e : v) out.push_back(num(e, what));
    return out;
}

Vec2 point(const nlohmann::json& v, const std::string& what) {
    auto p = numbers(v, 2, what);
    return {p[0], p[1]};
}

} // namespace

// Checks throw MapError with a bare reason, and the handlers at the end put the source in front.
// Exceptions from the JSON library, such as a "name" that is not text, become MapError there too,
// so callers meet one type for bad content.
GameMap GameMap::fromJson(const nlohmann::json& doc, const std::string& source) {
    try {
        if (!doc.is_object()) throw MapError("the top level must be an object");
        GameMap m;
        // contains() has to come first: on a const document, operator[] with a missing key is
        // undefined behaviour rather than an error.
        if (!doc.contains("mapType") || !doc["mapType"].is_number_integer())
            throw MapError("\"mapType\" must be an integer");
        m.mapType_ = doc["mapType"].get<int>();
        if (m.mapType_ < 0 || m.mapType_ > 3) throw MapError("\"mapType\" must be 0 to 3");
        m.name_ = doc.value("name", std::string());
        if (!doc.contains("spawns") || !doc["spawns"].is_array() || doc["spawns"].size() < 5)
            throw MapError("\"spawns\" must list at least 5 points");
        for (const auto& s : doc["spawns"]) m.spawns_.push_back(point(s, "a spawn"));
        if (!doc.contains("lionSpawn")) throw MapError("\"lionSpawn\" is missing");
        m.lionSpawn_ = point(doc["lionSpawn"], "\"lionSpawn\"");

        if (m.mapType_ == 0) {
            if (!doc.contains("roads") || !doc["roads"].is_array() || doc["roads"].empty())
                throw MapError("\"roads\" must list road segments");
            for (const auto& r : doc["roads"]) {
                auto v = numbers(r, 4, "a road");
                if (v[0] != v[2] && v[1] != v[3]) throw MapError("a road is not axis-aligned");
                // Ends are stored in ascending order, so a road given as 100,50,20,50 becomes
                // 20,50,100,50. std::clamp in snap() and the range tests in open() need x1 <= x2
                // and y1 <= y2.
                m.roads_.push_back({std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                                    std::max(v[1], v[3])});
            }
            // Uses snap() on the map being built, so it may run only after all roads are stored. A
            // point passes when its nearest road point is less than 1 unit away on both axes.
            auto onRoad = [&](Vec2 p) {
                Vec2 s = m.snap(p);
                return std::fabs(s.x - p.x) < 1.0f && std::fabs(s.y - p.y) < 1.0f;
            };
            for (Vec2 s : m.spawns_)
                if (!onRoad(s)) throw MapError("a spawn is not on a road");
            if (!onRoad(m.lionSpawn_)) throw MapError("\"lionSpawn\" is not on a road");
        } else {
            if (!doc.contains("bounds")) throw MapError("\"bounds\" is missing");
            auto b = numbers(doc["bounds"], 4, "\"bounds\"");
            if (!(b[0] < b[2] && b[1] < b[3])) throw MapError("\"bounds\" is empty");
            m.bounds_ = {b[0], b[1], b[2], b[3]};
            if (doc.contains("obstacles")) {
                if (!doc["obstacles"].is_array()) throw MapError("\"obstacles\" must be an array");
                for (const auto& o : doc["obstacles"]) {
                    auto v = numbers(o, 4, "an obstacle");
                    if (!(v[0] < v[2] && v[1] < v[3])) throw MapError("an obstacle is empty");
                    // Growing each obstacle lets blocked() test an animal's centre as a single
                    // point. With a margin of 40, the box 100,100,200,200 is stored as
                    // 60,60,240,240.
                    m.obstacles_.push_back({v[0] - kObstacleMargin, v[1] - kObstacleMargin,
                                            v[2] + kObstacleMargin, v[3] + kObstacleMargin});
                }
            }
            // Needs bounds_ and the grown obstacles in place, so a spawn within the margin of an
            // obstacle is refused as well.
            for (Vec2 s : m.spawns_)
                if (m.blocked(s)) throw MapError("a spawn lies inside an obstacle or outside the bounds");
            if (m.blocked(m.lionSpawn_)) throw MapError("\"lionSpawn\" lies inside an obstacle");
        }
        return m;
    } catch (const MapError& e) {
        throw MapError("map " + source + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw MapError("map " + source + ": " + e.what());
    }
}

GameMap GameMap::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw MapError("map " + path + ": cannot open the file");
    // The last argument turns parse exceptions off; broken JSON then gives a discarded value,
    // tested next.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) throw MapError("map " + path + ": not valid JSON");
    return fromJson(doc, path);
}

MapSet MapSet::loadDir(const std::string& dir) {
    static const char* kFiles[kCount] = {"maze.json", "map01.json", "map02.json", "map03.json"};
    std::vector<GameMap> maps;
    for (int i = 0; i < kCount; ++i) {
        maps.push_back(GameMap::load(dir + "/" + kFiles[i]));
        // The place in the list becomes the index used by get(), so map02.json must declare
        // mapType 2.
        if (maps.back().mapType() != i)
            throw MapError(std::string("map ") + dir + "/" + kFiles[i] + ": \"mapType\" must be " +
                           std::to_string(i));
    }
    return MapSet(std::move(maps));
}

MapSet::MapSet(std::vector<GameMap> maps) : maps_(std::move(maps)) {
    if (maps_.empty()) throw MapError("no maps loaded");
    // Reads the member maps_, because the parameter has already been moved from.
    for (std::size_t i = 0; i < maps_.size(); ++i)
        if (maps_[i].mapType() != static_cast<int>(i)) throw MapError("maps must be given in mapType order");
}

// ---- geometry --------------------------------------------------------------

Vec2 GameMap::snap(Vec2 p) const {
    // Open maps only pull the point inside the bounds; the result may still lie in an obstacle.
    if (!isMaze()) {
        p.x = std::clamp(p.x, bounds_.x1, bounds_.x2);
        p.y = std::clamp(p.y, bounds_.y1, bounds_.y2);
        return p;
    }
    Vec2 best = p;
    float bestD = std::numeric_limits<float>::max();
    for (const Rect& r : roads_) {
        // A road has no thickness, so clamping to it gives its nearest point: (50,7) against the
        // road 0,0 to 100,0 gives (50,0), squared distance 49. On a tie the earlier road wins.
        Vec2 q{std::clamp(p.x, r.x1, r.x2), std::clamp(p.y, r.y1, r.y2)};
        float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
        if (d < bestD) {
            bestD = d;
            best = q;
        }
    }
    return best;
}

bool GameMap::blocked(Vec2 p) const {
    if (p.x < bounds_.x1 || p.x > bounds_.x2 || p.y < bounds_.y1 || p.y > bounds_.y2) return true;
    // The comparisons are strict, so a point exactly on an obstacle's edge is free, just as one on
    // the outer bounds is.
    for (const Rect& o : obstacles_)
        if (p.x > o.x1 && p.x < o.x2 && p.y > o.y1 && p.y < o.y2) return true;
    return false;
}

// Whether a road leaves p in direction d (a single axis).
bool GameMap::open(Vec2 p, Dir d) const {
    for (const Rect& r : roads_) {
        bool horizontal = r.y1 == r.y2;
        bool vertical = r.x1 == r.x2;
        if (d.x != 0 && horizontal && std::fabs(r.y1 - p.y) < kEps) {
            // The end being headed for is excluded by kEps and the other is included. On a road
            // from 0 to 100, x = 100 is closed to the right (100 < 99.99 fails) but open to the
            // left.
            if (d.x > 0 && p.x >= r.x1 - kEps && p.x < r.x2 - kEps) return true;
            if (d.x < 0 && p.x <= r.x2 + kEps && p.x > r.x1 + kEps) return true;
        }
        if (d.y != 0 && vertical && std::fabs(r.x1 - p.x) < kEps) {
            if (d.y > 0 && p.y >= r.y1 - kEps && p.y < r.y2 - kEps) return true;
            if (d.y < 0 && p.y <= r.y2 + kEps && p.y > r.y1 + kEps) return true;
        }
    }
    return false;
}

// Distance along d to the next point where the choice of road can change: the end
// of the road, a crossing road, or the start of a road on the same line.
float GameMap::distanceToNode(Vec2 p, Dir d) const {
    const bool alongX = d.x != 0;
    const float here = alongX ? p.x : p.y;
    const float line = alongX ? p.y : p.x;
    const int sign = alongX ? d.x : d.y;
    float best = std::numeric_limits<float>::max();
    // Multiplying by the sign makes distances ahead positive. From 30 heading left, a node at 10
    // gives 20 and one at 50 gives -20, which is dropped. The node underfoot is dropped too;
    // otherwise moveMaze would take steps of zero length.
    auto consider = [&](float c) {
        float dist = (c - here) * static_cast<float>(sign);
        if (dist > kEps && dist < best) best = dist;
    };
    for (const Rect& r : roads_) {
        bool horizontal = r.y1 == r.y2;
        bool vertical = r.x1 == r.x2;
        bool sameLine = alongX ? (horizontal && std::fabs(r.y1 - line) < kEps)
                               : (vertical && std::fabs(r.x1 - line) < kEps);
        bool crossing = alongX ? (vertical && line >= r.y1 - kEps && line <= r.y2 + kEps)
                               : (horizontal && line >= r.x1 - kEps && line <= r.x2 + kEps);
        if (sameLine) {
            consider(alongX ? r.x1 : r.y1);
            consider(alongX ? r.x2 : r.y2);
        } else if (crossing) {
            // A crossing road has the same coordinate at both ends on the travel axis, so one call
            // is enough.
            consider(alongX ? r.x1 : r.y1);
        }
    }
    return best;
}

float GameMap::move(Vec2& pos, Dir& heading, Dir wanted, float distance) const {
    // Nothing to travel leaves both position and heading as they were.
    if (distance <= 0) return 0;
    return isMaze() ? moveMaze(pos, heading, wanted, distance) : moveOpen(pos, wanted, distance);
}

float GameMap::moveMaze(Vec2& pos, Dir& heading, Dir wanted, float distance) const {
    float covered = 0;
    // Each pass goes as far as the next node or the end of the distance; the guard caps the passes
    // in one call at 64.
    for (int guard = 0; guard < 64 && distance - covered > kEps; ++guard) {
        // Preference: a wanted turn, then a wanted direction on the current axis,
        // then carrying on the way we were going.
        Dir candidates[4];
        int n = 0;
        Dir wx{wanted.x, 0}, wy{0, wanted.y};
        bool movingX = heading.x != 0;
        // For a diagonal wish, the axis across the current travel goes first, so a turn is taken
        // as soon as a road allows it. Heading right and wanting right and up tries up, then
        // right.
        if (!wx.none() && !wy.none()) {
            candidates[n++] = movingX ? wy : wx;
            candidates[n++] = movingX ? wx : wy;
        } else if (!wanted.none()) {
            candidates[n++] = wx.none() ? wy : wx;
        }
        if (!heading.none()) candidates[n++] = heading;
        Dir chosen;
        for (int i = 0; i < n; ++i) {
            if (open(pos, candidates[i])) {
                chosen = candidates[i];
                break;
            }
        }
        // No candidate has a road ahead: the animal stops, and with its heading cleared it needs a
        // new wanted direction to start again.
        if (chosen.none()) {
            heading = {};
            break;
        }
        heading = chosen;
        // Stopping at the node lets the next pass choose again. With 50 to cover and a junction 30
        // ahead, it goes 30, then up to 20 in the direction chosen there.
        float step = std::min(distanceToNode(pos, chosen), distance - covered);
        pos.x += static_cast<float>(chosen.x) * step;
        pos.y += static_cast<float>(chosen.y) * step;
        covered += step;
    }
    // Land exactly on the road line so the next comparisons stay exact.
    pos = snap(pos);
    return covered;
}

float GameMap::moveOpen(Vec2& pos, Dir wanted, float distance) const {
    if (wanted.none()) return 0;
    // Dividing by the length keeps diagonals from being faster: for (1,1) each component is about
    // 0.707. The early return above prevents a division by zero.
    float len = std::sqrt(static_cast<float>(wanted.x * wanted.x + wanted.y * wanted.y));
    float ux = static_cast<float>(wanted.x) / len, uy = static_cast<float>(wanted.y) / len;
    float covered = 0;
    constexpr float kStep = 8.0f;
    while (distance - covered > kEps) {
        // Short steps keep a long move from landing beyond an obstacle without testing the way: 20
        // units run as 8, 8 and 4.
        float s = std::min(kStep, distance - covered);
        Vec2 full{pos.x + ux * s, pos.y + uy * s};
        Vec2 onlyX{pos.x + ux * s, pos.y};
        Vec2 onlyY{pos.x, pos.y + uy * s};
        // The tests on ux and uy below matter for straight moves: without them the unused axis
        // would give back the current, free position, and the loop would count distance without
        // moving.
        if (!blocked(full)) pos = full;
        else if (ux != 0 && !blocked(onlyX)) pos = onlyX; // slide along the edge
        else if (uy != 0 && !blocked(onlyY)) pos = onlyY;
        else break;
        covered += s;
    }
    return covered;
}

Vec2 GameMap::randomPlace(std::mt19937& rng) const {
    if (isMaze()) {
        // One of width and height is zero, so their sum is the road's length, and longer roads are
        // picked in proportion. With lengths 100 and 300, a pick of 250 lands 150 along the
        // second.
        float total = 0;
        for (const Rect& r : roads_) total += (r.x2 - r.x1) + (r.y2 - r.y1);
        std::uniform_real_distribution<float> pick(0, total);
        float at = pick(rng);
        for (const Rect& r : roads_) {
            float len = (r.x2 - r.x1) + (r.y2 - r.y1);
            if (at <= len) {
                Vec2 p = r.y1 == r.y2 ? Vec2{r.x1 + at, r.y1} : Vec2{r.x1, r.y1 + at};
                // Rounding can shift the point off a road with fractional coordinates, so it is
                // snapped back.
                return snap({std::round(p.x), std::round(p.y)});
            }
            at -= len;
        }
        // Covers the case where rounding in the subtractions leaves the pick just past the last
        // road.
        return spawns_.front();
    }
    std::uniform_real_distribution<float> px(bounds_.x1, bounds_.x2), py(bounds_.y1, bounds_.y2);
    // Draws until a free point turns up, at most 200 times, so a crowded map cannot hold the
    // caller; after that the first spawn is used, which fromJson has checked to be free.
    for (int i = 0; i < 200; ++i) {
        Vec2 p{std::round(px(rng)), std::round(py(rng))};
        if (!blocked(p)) return p;
    }
    return spawns_.front();
}

} // namespace server
