// RejoinBackoff: when to try the next rejoin after the room's socket dropped: after
// 0.5 s, then 1, 2 and 4 s, then every 4 s, until the server's reconnect window (20 s
// from the drop) is over. A rejoin whose connection then holds for a moment ends
// the series; one that drops again at once goes on with the same series, so a server
// that drops every socket gets a handful of rejoins, not dozens a second.
//
// Used by MatchSession; time is passed in (seconds on any steady scale). Main thread.
#pragma once

#include "rules/MatchSettings.h"

#include <algorithm>
#include <optional>

class RejoinBackoff {
public:
    static constexpr double kFirst = 0.5;
    static constexpr double kLongest = 4;
    // A rejoined connection that lasts this long starts a fresh series at its next drop
    // (a server that drops every socket drops it within a moment of the join).
    static constexpr double kHeld = 1.5;

    explicit RejoinBackoff(double window = rules::MatchSettings{}.reconnectSeconds) : window_(window) {}

    // The connection dropped (or a rejoin failed) at `now`: how long to wait before the
    // next attempt, or nothing when the window is over.
    std::optional<double> next(double now)
    {
        if (start_ < 0 || (joinedAt_ >= 0 && now - joinedAt_ >= kHeld)) {
            start_ = now;
            attempts_ = 0;
        }
        joinedAt_ = -1;
        double delay = kFirst;
        for (int i = 0; i < attempts_ && delay < kLongest; ++i)
            delay *= 2;
        delay = std::min(delay, kLongest);
        if (now + delay > start_ + window_)
            return std::nullopt;
        ++attempts_;
        return delay;
    }
    // A rejoin got its room at `now`.
    void joined(double now) { joinedAt_ = now; }
    // The series is over (the match ended, or the player gave up).
    void reset()
    {
        start_ = -1;
        joinedAt_ = -1;
        attempts_ = 0;
    }
    bool running() const { return start_ >= 0; }
    int attempts() const { return attempts_; }

private:
    double window_;
    double start_ = -1;
    double joinedAt_ = -1;
    int attempts_ = 0;
};
