// RoomStage: puts a room's animals and items where a test case needs them in the
// middle of a match (a catch about to happen, an item in an animal's path). Room
// names it as a friend; only tests define it.
#pragma once

#include "server/room/Room.h"

#include <string>

namespace server {

class RoomStage {
public:
    explicit RoomStage(Room& room) : room_(room) {}

    // The seat's animal at `pos`, snapped to the map's roads as a move would.
    void place(const std::string& sessionId, Vec2 pos) {
        if (Room::Seat* s = room_.seatBySession(sessionId)) s->pos = room_.maps_.get(room_.state_.mapType()).snap(pos);
    }
    // An item of `type` at `pos`, as a spawn would add it.
    void placeItem(Vec2 pos, int type) { room_.addItem(pos, type); }

private:
    Room& room_;
};

} // namespace server
