// OwnMotion: the game scene's own animal between the player's steering, the room's
// messages and the drawn frame: an OwnPredictor on the match's map, fed with the
// steers the scene sends, the acknowledgements the server sends back (ROOM_DATA maps,
// rules/MoveAck.h) and the own record's changes.
//
// The scene asks it each frame where to draw the own animal; while the server does
// not acknowledge moves (an older server) the scene's report smoother keeps drawing
// it. Main thread only.
#pragma once

#include "scenes/match/MotionSmoother.h"
#include "scenes/match/OwnPredictor.h"

#include <msgpack.hpp>

#include <memory>
#include <optional>

class Player;
class State;

class OwnMotion {
public:
    // The own animal of `room` is shown: on the map of `mapType`, where `player` is.
    void start(const void* room, int mapType, const Player& player, double now);
    void stop() { predictor_.reset(); }
    bool started() const { return predictor_ != nullptr; }

    // A move message goes out on the room's connection with these components (as
    // sent: the sign counts). Every one is counted, predicted or not.
    void steer(std::optional<float> x, std::optional<float> y, double now);
    // A room message; true when it was an acknowledgement (nothing else to do with it).
    bool onMessage(const msgpack::object& message, double now, const State* state);
    // The own record's position or role changed.
    void onReport(const Player& player, double now);
    void onCaught();

    // Where to draw the own animal at `now`: the prediction (run over the state's
    // items, the lion held while its countdown runs), or `reported` (the smoother's
    // point) while there is none.
    motion::Point frame(double now, const State* state, const Player* own, motion::Point reported);
    bool predicting() const { return predictor_ && predictor_->predicting(); }
    const OwnPredictor* predictor() const { return predictor_.get(); }

    // Reads an acknowledgement map; nothing when `message` is something else.
    static std::optional<rules::MoveAck> readAck(const msgpack::object& message);

    static bool hunting(const State* state);

private:
    std::unique_ptr<OwnPredictor> predictor_;
    const void* room_ = nullptr; // whose connection the moves are counted on
    double movesSent_ = 0;
    bool predicted_ = false; // the last frame drew the prediction
};
