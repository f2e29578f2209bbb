// NodeRooms: the rooms of this node over all of its event loops, as the cluster
// node sees them. The server implements it; the cluster node (on the first loop)
// reads the room directory through it and runs matchmaking requests on the loop
// that owns the room.
//
// Threads: every call is made on the cluster node's loop. The directory reads take
// the server's directory lock for a moment and never wait for another loop; handle()
// and reserve() post the work to the owning loop and call `done` back on the
// cluster node's loop, exactly once.
#pragma once

#include "server/transport/HttpAnswer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace server {

// What Redis is told about one room.
struct RoomInfo {
    std::string id;
    bool open = true; // false: the room has closed since the last look
    bool isPrivate = false;
    int free = 0;    // free seats while the room still takes players, else 0
    int clients = 0; // sockets seated in it
};

class NodeRooms {
public:
    using Done = std::function<void(HttpAnswer)>;
    virtual ~NodeRooms() = default;

    virtual const std::string& processId() const = 0;
    // Every open room of every loop; clears the list of changes.
    virtual std::vector<RoomInfo> all() = 0;
    // The rooms that opened, changed or closed since the last all() or changes().
    virtual std::vector<RoomInfo> changes() = 0;
    virtual std::optional<RoomInfo> find(const std::string& roomId) = 0;
    // Open rooms and their seated sockets over every loop, and the loops.
    struct Totals {
        std::size_t rooms = 0, clients = 0;
        int loops = 1;
    };
    virtual Totals totals() = 0;

    // A matchmaking request answered by the loop it belongs to, or /health and
    // /metrics answered over every loop (with the cluster mode's part).
    virtual void handle(std::string method, std::string target, std::string body, std::string client, Done done) = 0;
    // A seat in the public waiting room `roomId`, granted by the loop that owns it.
    virtual void reserve(std::string roomId, std::string client, Done done) = 0;
};

} // namespace server
