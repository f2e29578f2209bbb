// A one-map set for the fuzz targets (the maze layout the tests also use).
#pragma once

#include "server/room/MapFile.h"
#include "server/room/Room.h"

#include <nlohmann/json.hpp>

#include <vector>

inline const server::MapSet& fuzzMaps()
{
    static const server::MapSet maps(
        std::vector<server::GameMap>{server::mapFromJson(nlohmann::json::parse(R"({"mapType": 0, "name": "fuzz",
          "roads": [[100,1000,900,1000],[500,600,500,1400],[900,1000,900,1200]],
          "spawns": [[100,1000],[900,1200],[500,600],[500,1400],[300,1000]], "lionSpawn": [500,1000]})"),
                                                         "fuzz")});
    return maps;
}

struct NullHost : server::RoomHost {
    void send(server::ConnId, const server::Frame&) override {}
    void closeWith(server::ConnId, std::uint16_t) override {}
};
