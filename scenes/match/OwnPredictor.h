// OwnPredictor: where to draw the own animal: moved by the client itself the moment
// the player steers, with the same rules the server runs (rules/), and corrected when
// the server's acknowledgements disagree.
//
// Each steer is numbered by counting the move messages of the connection (the server
// counts them too). The server answers after each patch with the last number it applied, how long the animal has moved
// with it and the animal's exact motion (rules/MoveAck.h). The predictor then replays:
// from the server's state, the moves not yet applied there, up to now. The difference
// between the replayed and the old prediction is the correction: blended out over a
// few frames when small, drawn at once when large (a respawn) or when the server moved
// the animal on purpose (reset: a catch, a reconnect). An acknowledgement sent during
// the lion's countdown says how long it still runs: the predicted lion sets off at
// that moment (on this clock), with the server's, not a round trip later when the
// state's countdown shows 0. A server that never
// acknowledges (an older one) turns prediction off: the scene then draws the reports.
//
// Used by the game scene for the own animal; time is passed in (the scene's frame
// clock), so tests drive it with a fake clock. Main thread.
#pragma once

#include "rules/Match.h"
#include "rules/MoveAck.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

class OwnPredictor {
public:
    // A correction larger than this (the catch distance) is drawn at once.
    static constexpr float kSnapDistance = 80.0f;
    // Corrections fade with this time constant (a few frames).
    static constexpr double kBlendSeconds = 0.08;
    // Moves sent this long without any acknowledgement: the server does not predict.
    static constexpr double kAckPatience = 1.5;

    explicit OwnPredictor(const rules::GameMap& map, const rules::MatchSettings& settings = {});

    // An item on the field, not eaten as far as the state says.
    struct Item {
        std::string key;
        rules::Vec2 at;
        int type = 0;
        bool othersNear = false; // another animal touches it too (its eater may be that one)
    };
    // The items the animal may run over (an eaten one is left out); `holdsPill`: the
    // own player has a pill (another one is not for it).
    void setItems(std::vector<Item> items, bool holdsPill);

    // Places the animal where the server has it, nothing to blend (the match shown
    // anew, a reconnect). `lion` and `caught` are its role.
    void reset(rules::Vec2 at, bool lion, bool caught);
    void setCaught(bool caught);

    // The player steers with move message number `seq` (the count of move messages
    // sent on this connection): the animal follows at once.
    void steer(rules::Dir wanted, double seq, double now);
    // Advances the prediction to `now`; `hunting`: the state shows the lion's
    // countdown over (the hunt has begun by now whatever the acknowledgements said).
    void advance(double now, bool hunting);
    // The server's acknowledgement, received at `now`.
    void acknowledge(const rules::MoveAck& ack, double now, bool hunting);
    // A position the state reports. While not predicting this is where the animal is;
    // while predicting the acknowledgements (exact, and in step with the moves) decide.
    void report(rules::Vec2 at, double now);

    // Whether the predicted position is drawn: acknowledgements arrive, or the player
    // steered and none is overdue yet. Before the first steer the reports are drawn.
    bool predicting() const { return !off_ && (acked_ || !inputs_.empty()); }
    // Prediction takes over from the drawn reports: glide from where `shown` is.
    void blendFrom(rules::Vec2 shown);
    rules::Vec2 predicted() const { return animal_.pos; }
    rules::Vec2 drawn() const;
    // The size of the last correction an acknowledgement made (design units).
    float lastCorrection() const { return lastCorrection_; }
    // Acknowledgements that corrected this prediction (one per lastCorrection).
    long corrections() const { return corrections_; }
    const rules::Animal& animal() const { return animal_; }
    // When the lion sets off on this clock, as the acknowledgements tell (infinite:
    // not known; the state's countdown decides).
    double huntAt() const { return huntAt_; }

private:
    struct Input {
        double seq;
        rules::Dir wanted;
        double at;
    };
    // Moves `a` from time `from` to `to`, ending timed effects on the way and eating
    // the items it touches (once each: `eaten`).
    void simulate(rules::Animal& a, double from, double to, bool hunting, std::set<std::string>& eaten) const;

    const rules::GameMap& map_;
    rules::MatchSettings settings_;
    rules::Animal animal_;
    double last_ = 0;
    bool started_ = false;
    bool hunting_ = false;
    double tickAt_ = -1; // a time (this clock) at which the server ticked
    double huntAt_;      // when the hunt begins (this clock), or infinity
    std::vector<Item> items_;
    bool holdsPill_ = false;
    std::set<std::string> eaten_; // items this prediction has eaten
    std::deque<Input> inputs_;    // sent, oldest first, not yet acknowledged (the last acknowledged first)
    double firstUnacked_ = -1;    // when the oldest move still waiting for any acknowledgement went out
    bool acked_ = false;          // an acknowledgement has arrived
    bool off_ = false;
    rules::Vec2 offset_; // drawn minus predicted, fading
    float lastCorrection_ = 0;
    long corrections_ = 0;
};
