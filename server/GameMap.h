// GameMap: one play field loaded from maps/ (the maze with its roads, or an open map
// with bounds and obstacles) and the movement rules on it.
//
// Used by Room to move animals and place items, and by Bot to look ahead. Loaded
// once at start (MapSet) and then only read; safe to share between rooms on the
// server thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

struct Vec2 {
    float x = 0;
    float y = 0;
};

// A steering or heading direction: each component -1, 0 or 1.
struct Dir {
    int x = 0;
    int y = 0;
    bool none() const { return x == 0 && y == 0; }
    bool operator==(const Dir&) const = default;
};

struct Rect {
    float x1, y1, x2, y2;
};

// A map file is missing or does not describe a usable field.
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GameMap {
public:
    // Half the road width as drawn is 55; an animal's centre stays on the road line.
    static constexpr float kObstacleMargin = 40.0f;

    static GameMap fromJson(const nlohmann::json& doc, const std::string& source);
    static GameMap load(const std::string& path);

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
    bool open(Vec2 p, Dir d) const;
    float distanceToNode(Vec2 p, Dir d) const;
    float moveMaze(Vec2& pos, Dir& heading, Dir wanted, float distance) const;
    float moveOpen(Vec2& pos, Dir wanted, float distance) const;

    int mapType_ = 0;
    std::string name_;
    std::vector<Rect> roads_; // maze: x1 <= x2, y1 <= y2, either width or height 0
    Rect bounds_{0, 0, 0, 0};
    std::vector<Rect> obstacles_; // already grown by the margin
    std::vector<Vec2> spawns_;
    Vec2 lionSpawn_;
};

// The four maps a room picks from: index = mapType.
class MapSet {
public:
    static constexpr int kCount = 4;
    static MapSet loadDir(const std::string& dir); // maze.json, map01..map03.json
    explicit MapSet(std::vector<GameMap> maps);
    const GameMap& get(int mapType) const { return maps_.at(static_cast<std::size_t>(mapType)); }
    int count() const { return static_cast<int>(maps_.size()); }

private:
    std::vector<GameMap> maps_;
};

} // namespace server
