// FakeHost: a RoomHost that records what a room sends and closes, for room tests.
#pragma once

#include "server/room/Room.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeHost : server::RoomHost {
    std::map<server::ConnId, std::vector<std::string>> frames;
    std::set<server::ConnId> closed;
    std::map<server::ConnId, std::uint16_t> closeCodes;

    void send(server::ConnId conn, const server::Frame& f) override { frames[conn].push_back(*f); }
    void closeWith(server::ConnId conn, std::uint16_t code) override {
        closed.insert(conn);
        closeCodes[conn] = code;
    }
};
