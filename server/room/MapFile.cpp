#include "server/room/MapFile.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace server {
namespace {

float num(const nlohmann::json& v, const std::string& what)
{
    if (!v.is_number())
        throw MapError(what + " must be a number");
    return v.get<float>();
}

std::vector<float> numbers(const nlohmann::json& v, std::size_t n, const std::string& what)
{
    if (!v.is_array() || v.size() != n)
        throw MapError(what + " must be an array of " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const auto& e : v)
        out.push_back(num(e, what));
    return out;
}

Vec2 point(const nlohmann::json& v, const std::string& what)
{
    auto p = numbers(v, 2, what);
    return {p[0], p[1]};
}

Rect rect(const nlohmann::json& v, const std::string& what)
{
    auto r = numbers(v, 4, what);
    return {r[0], r[1], r[2], r[3]};
}

} // namespace

// The file's shape is checked here, in the order of its fields; what makes a field
// usable (roads axis-aligned, spawns on the roads, free of obstacles) the map checks.
GameMap mapFromJson(const nlohmann::json& doc, const std::string& source)
{
    try {
        if (!doc.is_object())
            throw MapError("the top level must be an object");
        rules::MapData d;
        if (!doc.contains("mapType") || !doc["mapType"].is_number_integer())
            throw MapError("\"mapType\" must be an integer");
        d.mapType = doc["mapType"].get<int>();
        if (d.mapType < 0 || d.mapType >= MapSet::kCount)
            throw MapError("\"mapType\" must be 0 to 3");
        d.name = doc.value("name", std::string());
        if (!doc.contains("spawns") || !doc["spawns"].is_array() || doc["spawns"].size() < rules::kMinSpawns)
            throw MapError("\"spawns\" must list at least 5 points");
        for (const auto& s : doc["spawns"])
            d.spawns.push_back(point(s, "a spawn"));
        if (!doc.contains("lionSpawn"))
            throw MapError("\"lionSpawn\" is missing");
        d.lionSpawn = point(doc["lionSpawn"], "\"lionSpawn\"");
        if (d.mapType == 0) {
            if (!doc.contains("roads") || !doc["roads"].is_array() || doc["roads"].empty())
                throw MapError("\"roads\" must list road segments");
            for (const auto& r : doc["roads"])
                d.roads.push_back(rect(r, "a road"));
        } else {
            if (!doc.contains("bounds"))
                throw MapError("\"bounds\" is missing");
            d.bounds = rect(doc["bounds"], "\"bounds\"");
            if (doc.contains("obstacles")) {
                if (!doc["obstacles"].is_array())
                    throw MapError("\"obstacles\" must be an array");
                for (const auto& o : doc["obstacles"])
                    d.obstacles.push_back(rect(o, "an obstacle"));
            }
        }
        return GameMap(d);
    } catch (const MapError& e) {
        throw MapError("map " + source + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw MapError("map " + source + ": " + e.what());
    }
}

GameMap loadMap(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw MapError("map " + path + ": cannot open the file");
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded())
        throw MapError("map " + path + ": not valid JSON");
    return mapFromJson(doc, path);
}

MapSet loadMaps(const std::string& dir)
{
    static const char* kFiles[MapSet::kCount] = {"maze.json", "map01.json", "map02.json", "map03.json"};
    std::vector<GameMap> maps;
    for (int i = 0; i < MapSet::kCount; ++i) {
        maps.push_back(loadMap(dir + "/" + kFiles[i]));
        if (maps.back().mapType() != i)
            throw MapError(std::string("map ") + dir + "/" + kFiles[i] + ": \"mapType\" must be " + std::to_string(i));
    }
    return MapSet(std::move(maps));
}

} // namespace server
