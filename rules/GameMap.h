// GameMap: one play field (the maze with its roads, or an open map with bounds and
// obstacles) and the movement rules on it; MapSet: the four fields a room picks from.
//
// Built from plain data (MapData): the server reads it from maps/*.json, the client
// uses the same files compiled in (BuiltinMaps.h). Read-only once built, so one map
// is shared by every room and thread.
#pragma once

#include "rules/Geometry.h"

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace rules {

// A map does not describe a usable field.
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A map as its file gives it. Roads are segments (x1, y1, x2, y2), obstacles
// rectangles; the maze (mapType 0) has roads, the open maps bounds and obstacles.
struct MapData {
    int mapType = 0;
    std::string name;
    std::vector<Rect> roads;
    Rect bounds{0, 0, 0, 0};
    std::vector<Rect> obstacles;
    std::vector<Vec2> spawns;
    Vec2 lionSpawn;
};

// A map lists at least this many animal spawn points (the five seats).
inline constexpr std::size_t kMinSpawns = 5;

class GameMap {
public:
    // Half the road width as drawn is 55; an animal's centre stays on the road line.
    static constexpr float kObstacleMargin = 40.0f;

    // Checks the data; throws MapError with the reason when the field is unusable.
    explicit GameMap(const MapData& data);

    int mapType() const { return mapType_; }
    const std::string& name() const { return name_; }
    bool isMaze() const { return mapType_ == 0; }
    const std::vector<Vec2>& spawns() const { return spawns_; }
    Vec2 lionSpawn() const { return lionSpawn_; }
    const std::vector<Rect>& roads() const { return roads_; }

    // Moves an animal by up to `distance` units. Maze: along roads, turning at
    // junctions toward `wanted`, otherwise keeping `heading` (updated) until blocked.
    // Open maps: straight toward `wanted` in eight directions, sliding along obstacle
    // edges. Returns the distance actually covered.
    float move(Vec2& pos, Dir& heading, Dir wanted, float distance) const;

    // Puts a position onto the field (maze: the nearest road point).
    Vec2 snap(Vec2 p) const;

    // A random free position for an item.
    Vec2 randomPlace(std::mt19937& rng) const;

    bool blocked(Vec2 p) const; // open maps: outside bounds or inside an obstacle

private:
    GameMap() = default;
    bool open(Vec2 p, Dir d) const;
    float distanceToNode(Vec2 p, Dir d) const;
    float moveMaze(Vec2& pos, Dir& heading, Dir wanted, float distance) const;
    float moveOpen(Vec2& pos, Dir wanted, float distance) const;
    float freeRun(Vec2 p, float vx, float vy) const;
    float reopenAfter(Vec2 p, int axis, int sign, float ux, float uy) const;

    int mapType_ = 0;
    std::string name_;
    std::vector<Rect> roads_; // maze: x1 <= x2, y1 <= y2, either width or height 0
    Rect bounds_{0, 0, 0, 0};
    std::vector<Rect> obstacles_; // already grown by the margin
    std::vector<Vec2> spawns_;
    Vec2 lionSpawn_;
};

// The maps a room picks from: index = mapType.
class MapSet {
public:
    static constexpr int kCount = 4;
    explicit MapSet(std::vector<GameMap> maps);
    const GameMap& get(int mapType) const { return maps_.at(static_cast<std::size_t>(mapType)); }
    int count() const { return static_cast<int>(maps_.size()); }

private:
    std::vector<GameMap> maps_;
};

} // namespace rules
