// MatchView: what a load player's room looks like, read from the room's own state
// messages with the game client's decoder: whether its match runs or ended, how
// many animals were caught, and where everyone is, so that the hunters steer at
// the nearest prey as a player would.
//
// One per room of burrow-loadgen, fed by the room's first player only (its
// roommates in the same process share it). burrow-loadgen's one thread.
#pragma once

#include "schema/DecodeLimits.h"

#include <memory>
#include <string>
#include <string_view>

class State;

namespace loadgen {

struct Steer {
    float dx = 0, dy = 0;
};

class MatchView {
public:
    MatchView();
    ~MatchView();
    MatchView(const MatchView&) = delete;
    MatchView& operator=(const MatchView&) = delete;

    // Applies a full state or a patch (the payload after its code frame); false with
    // the reason when the bytes cannot be read.
    bool apply(std::string_view payload, std::string* error);

    bool running() const; // started and not over
    bool over() const;
    bool waiting() const; // neither started nor over: the waiting room, or the room reopened for another match
    // Players listed and not gone.
    int present() const;
    // Animals caught so far: the lion helpers.
    int caught() const;
    // The move for that player: a hunter (the lion or a helper) heads for the nearest
    // animal still free; anyone else keeps `wander`. (Animals that ran straight from
    // a hunter would stand pressed against walls, and a room where nobody moves sends
    // no patch: the players would see fewer patches than a match gives.)
    Steer steer(const std::string& sessionId, Steer wander) const;

private:
    std::unique_ptr<State> state_;
    netsync::schema::DecodeBudget budget_;
};

} // namespace loadgen
