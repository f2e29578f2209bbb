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

    // The messages of each batch a connection was sent, as the frames' first bytes:
    // a batch leaves in one send.
    std::map<server::ConnId, std::vector<std::string>> batches;

    void send(server::ConnId conn, const server::Frame& f) override { frames[conn].push_back(*f); }
    void sendBatch(server::ConnId conn, const server::MessageBatch& batch) override
    {
        std::string firstBytes;
        for (const server::Frame& f : batch.messages)
            firstBytes.push_back(f->empty() ? '\0' : (*f)[0]);
        batches[conn].push_back(firstBytes);
        RoomHost::sendBatch(conn, batch);
    }
    void closeWith(server::ConnId conn, std::uint16_t code) override
    {
        closed.insert(conn);
        closeCodes[conn] = code;
    }
};
