#include "scenes/match/MotionSmoother.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace motion {

namespace {
constexpr double kLongAgo = -std::numeric_limits<double>::infinity();
}

MotionSmoother::MotionSmoother(Point start, float snapDistance) : snapDistance_(snapDistance)
{
    samples_.push_back({start, kLongAgo});
}

void MotionSmoother::report(Point reported, double now)
{
    const Sample last = samples_.back();
    if (reported.x == last.p.x && reported.y == last.p.y)
        return;
    if (reported_) {
        // The pace of the reports. Reports that arrive in the same frame (a socket
        // catching up) and the first one after a rest say nothing about it.
        const double gap = now - lastArrival_;
        if (gap >= kMinInterval && gap <= kMaxInterval)
            interval_ = 0.8 * interval_ + 0.2 * gap;
    }
    lastArrival_ = now;
    reported_ = true;
    if (std::hypot(reported.x - last.p.x, reported.y - last.p.y) > snapDistance_) {
        snap(reported);
        return;
    }
    const double beat = std::max(interval_, kMinInterval);
    double t = std::max(now, last.t + beat);
    t = std::min(t, now + kMaxBacklog * beat);
    if (last.t < t - beat) {
        // At rest (or just snapped): set off from here, one beat before the report.
        samples_.clear();
        samples_.push_back({last.p, t - beat});
    }
    samples_.push_back({reported, t});
    // Only the samples still ahead of the drawn time, and the one just behind it, matter.
    const double drawnAt = now - beat;
    while (samples_.size() > 2 && samples_[1].t <= drawnAt)
        samples_.pop_front();
}

void MotionSmoother::snap(Point reported)
{
    samples_.clear();
    samples_.push_back({reported, kLongAgo});
}

Point MotionSmoother::drawn(double now) const
{
    const double at = now - std::max(interval_, kMinInterval);
    if (at <= samples_.front().t)
        return samples_.front().p;
    for (std::size_t i = 1; i < samples_.size(); ++i) {
        const Sample& a = samples_[i - 1];
        const Sample& b = samples_[i];
        if (at < b.t) {
            const float f = static_cast<float>((at - a.t) / (b.t - a.t));
            return {a.p.x + (b.p.x - a.p.x) * f, a.p.y + (b.p.y - a.p.y) * f};
        }
    }
    return samples_.back().p;
}

bool MotionSmoother::moving(double now) const
{
    return now - std::max(interval_, kMinInterval) < samples_.back().t;
}

} // namespace motion
