// MotionSmoother: where to draw one animal between the server's position reports.
//
// The server reports positions about 20 times a second; drawing each report at once
// makes an animal jump several pixels every third frame. The smoother draws one report
// interval behind, along the reported points: each report gets a time on an even
// beat (its arrival, or one measured interval after the report before it when reports
// arrive bunched together), and the drawn position at time t is the straight blend of
// the two reports around t - interval. It never extrapolates, so the animal is only
// ever drawn between two points the server reported, never past the latest one
// (through a maze hedge, say). A report farther than `snapDistance` from the one
// before (a respawn, a reconnect) is drawn at once.
//
// On a jittery network it is a small playout buffer: the delay is one interval plus
// twice the measured jitter of the arrivals (it grows when reports bunch and shrinks
// back when they come steadily), and a backlog after a stall is drawn a little faster
// (at most 1/kCatchUp) instead of being squeezed into a jump.
//
// Used by the game scene, one per animal; time is passed in (seconds on any steady
// scale, the scene's frame clock), so tests drive it with a fake clock. Main thread.
#pragma once

#include <deque>

namespace motion {

struct Point {
    float x = 0;
    float y = 0;
};

class MotionSmoother {
public:
    // The catch distance of the reference server: a larger jump is no walk.
    static constexpr float kDefaultSnapDistance = 80.0f;
    // The report interval assumed until reports have been seen (20 a second).
    static constexpr double kDefaultInterval = 0.05;
    static constexpr double kMinInterval = 1.0 / 120;
    static constexpr double kMaxInterval = 0.25;
    // Reports bunched together are drawn at most this many intervals late; beyond
    // that, each later one only kCatchUp of an interval after the one before.
    static constexpr double kMaxBacklog = 2;
    static constexpr double kCatchUp = 0.7;
    // The jitter allowance never exceeds this (seconds).
    static constexpr double kMaxJitterDelay = 0.15;

    explicit MotionSmoother(Point start = {}, float snapDistance = kDefaultSnapDistance);

    // A reported position at time `now`. A report equal to the last one changes
    // nothing (a patch that changes both x and y reports the same point twice).
    void report(Point reported, double now);
    // Draws the report at once, with nothing left to glide through.
    void snap(Point reported);

    // The position to draw at time `now`.
    Point drawn(double now) const;
    Point target() const { return samples_.back().p; }
    // Whether the drawn position still changes after `now`.
    bool moving(double now) const;
    double interval() const { return interval_; }
    // How far behind the reports the drawn position runs at `now`: it follows the
    // target (interval plus jitter allowance) gradually, so the drawn time never goes
    // back and never runs more than 1/kCatchUp fast.
    double delay(double now) const;
    double delay() const { return delay(lagSince_); }

private:
    struct Sample {
        Point p;
        double t; // when it is reached, before the one-interval delay
    };
    std::deque<Sample> samples_; // oldest first, never empty
    double lastArrival_ = 0;
    bool reported_ = false;
    double interval_ = kDefaultInterval;
    double jitter_ = 0; // mean deviation of the arrival gaps from the interval
    double lag_ = kDefaultInterval; // the delay at lagSince_ ...
    double lagSince_ = 0;
    double lagTarget_ = kDefaultInterval; // ... moving toward this
    float snapDistance_;
};

} // namespace motion
