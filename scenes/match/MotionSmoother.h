// MotionSmoother: where to draw one animal between the server's position reports.
//
// The server reports positions about 20 times a second; drawing each report at once
// makes an animal jump several pixels every third frame. The smoother draws one report
// interval behind, along the reported points: each report gets a time on an even
// beat (its arrival, or one measured interval after the report before it when reports
// arrive bunched together), and the drawn position at time t is the straight blend of
// the two reports around t - interval. A report farther than `snapDistance` from the
// one before (a respawn, a reconnect) is drawn at once.
//
// On a jittery network it is a small playout buffer: the delay is one interval plus
// twice the measured jitter of the arrivals (it grows when reports bunch and shrinks
// back when they come steadily), and a backlog after a stall is drawn a little faster
// (at most 1/kCatchUp) instead of being squeezed into a jump.
//
// A report that is late: with the map the animal walks on, the animal goes on along
// its road (maze: straight on, never turning at a junction, stopping where the road
// ends; open maps: up to an obstacle's edge) by at most the length of its last step,
// then waits there; the late report, when it comes, is reached by a glide from the
// drawn point. An animal that stood still in a tick (`unchanged`: a patch came
// without its position) is not extrapolated; with no news at all for kHoldSeconds
// it glides back to its last report. Without a map the animal is never drawn past
// its latest report.
//
// Used by the game scene, one per animal; time is passed in (seconds on any steady
// scale, the scene's frame clock), so tests drive it with a fake clock. Main thread.
#pragma once

#include "rules/Geometry.h"

#include <deque>

namespace rules {
class GameMap;
}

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
    // A late report: the extrapolated point waits this long past the last report's
    // time for news, then glides back to that report over kReturnSeconds.
    static constexpr double kHoldSeconds = 0.5;
    static constexpr double kReturnSeconds = 0.2;
    // A glide from an extrapolated point to the report that came is at most this fast
    // (units per second; a walk with the largest speed-up is about 470).
    static constexpr float kMaxGlideSpeed = 480.0f;

    explicit MotionSmoother(Point start = {}, float snapDistance = kDefaultSnapDistance);
    // With the map the animal walks on (it must outlive the smoother): late reports
    // are extrapolated along it.
    MotionSmoother(Point start, const rules::GameMap& map, float snapDistance = kDefaultSnapDistance);

    // A reported position at time `now`. A report equal to the last one changes
    // nothing (a patch that changes both x and y reports the same point twice).
    void report(Point reported, double now);
    // A patch arrived at `now` that did not move this animal: it stands still, so it
    // is not extrapolated (and one drawn past its report glides back to it). A patch
    // in the same frame as its last report says nothing (it may be that report's).
    void unchanged(double now);
    // Draws the report at once, with nothing left to glide through.
    void snap(Point reported);

    // The position to draw at time `now`.
    Point drawn(double now) const;
    Point target() const { return samples_.back().p; }
    // Whether the drawn position still changes after `now` (an extrapolation that may
    // still go on or glide back counts).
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
    // The point `over` seconds past the last report's time: along the road when the
    // animal was walking, else the report itself.
    Point extrapolated(double over) const;
    // From `from`, the point drawn at `now` (`lag` behind), a glide to `to`, reached
    // no sooner than the report time `at` and no faster than kMaxGlideSpeed.
    void glide(Point from, Point to, double now, double lag, double at);
    // The direction an animal that made `step` to `at` goes on in (none: it stays).
    rules::Dir aheadOf(Point at, Point step) const;

    const rules::GameMap* map_ = nullptr;
    Point step_;                 // the last report minus the one before (zero: standing, snapped)
    rules::Dir ahead_;           // where an extrapolation goes
    std::deque<Sample> samples_; // oldest first, never empty
    double lastArrival_ = 0;
    bool reported_ = false;
    double interval_ = kDefaultInterval;
    double jitter_ = 0;             // mean deviation of the arrival gaps from the interval
    double lag_ = kDefaultInterval; // the delay at lagSince_ ...
    double lagSince_ = 0;
    double lagTarget_ = kDefaultInterval; // ... moving toward this
    float snapDistance_;
};

} // namespace motion
