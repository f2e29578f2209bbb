// RoomStage: what the tests see of a room's seats, and the animals and items they
// put where a case needs them in the middle of a match (a catch about to happen,
// an item in an animal's path). Room names it as a friend; only tests define it.
#pragma once

#include "server/room/Room.h"

#include <string>
#include <vector>

namespace server {

class RoomStage {
public:
    explicit RoomStage(Room& room) : room_(room) {}

    struct SeatView {
        std::string sessionId;
        int idx;
        bool bot, lion, caught, gone;
        int catches;
        Vec2 pos;
    };
    std::vector<SeatView> seats() const
    {
        std::vector<SeatView> out;
        for (const auto& s : room_.seats_)
            out.push_back({s->sessionId, s->idx, s->bot, s->lion, s->caught, s->gone, s->catches, s->pos});
        return out;
    }

    // The seat's animal at `pos`, snapped to the map's roads as a move would.
    void place(const std::string& sessionId, Vec2 pos)
    {
        if (Room::Seat* s = room_.seatBySession(sessionId))
            s->pos = room_.maps_.get(room_.state_.mapType()).snap(pos);
    }
    // An item of `type` at `pos`, as a spawn would add it.
    void placeItem(Vec2 pos, int type) { room_.addItem(pos, type); }

private:
    Room& room_;
};

} // namespace server
