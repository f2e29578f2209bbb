// FakeHost: a RoomHost that records what a room sends and closes, for room tests.
#pragma once

#include "server/Room.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeHost : server::RoomHost {
    std::map<server::ConnId, std::vector<std::string>> frames;
    std::set<server::ConnId> closed;

    void send(server::ConnId conn, const server::Frame& f) override { frames[conn].push_back(*f); }
    void close(server::ConnId conn) override { closed.insert(conn); }
};
