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
        if (gap >= kMinInterval && gap <= kMaxInterval) {
            interval_ = 0.8 * interval_ + 0.2 * gap;
            jitter_ = 0.9 * jitter_ + 0.1 * std::fabs(gap - interval_);
        } else if (gap < kMinInterval) {
            jitter_ = 0.9 * jitter_ + 0.1 * interval_; // bunched: as late as an interval
        }
    }
    lastArrival_ = now;
    reported_ = true;
    if (std::hypot(reported.x - last.p.x, reported.y - last.p.y) > snapDistance_) {
        snap(reported);
        return;
    }
    const double beat = std::max(interval_, kMinInterval);
    lag_ = delay(now);
    lagSince_ = now;
    lagTarget_ = beat + std::min(2 * jitter_, kMaxJitterDelay);
    const double lag = lag_;
    double t = std::max(now, last.t + beat);
    if (t > now + kMaxBacklog * beat)
        t = std::max(now + kMaxBacklog * beat, last.t + kCatchUp * beat); // a backlog: a little faster
    if (last.t < now - lag) {
        // At rest (or just snapped): set off from here, one delay before the report.
        samples_.clear();
        samples_.push_back({last.p, t - lag});
    }
    samples_.push_back({reported, t});
    // Only the samples still ahead of the drawn time, and the one just behind it, matter.
    const double drawnAt = now - lag;
    while (samples_.size() > 2 && samples_[1].t <= drawnAt)
        samples_.pop_front();
}

void MotionSmoother::snap(Point reported)
{
    samples_.clear();
    samples_.push_back({reported, kLongAgo});
}

double MotionSmoother::delay(double now) const
{
    const double since = std::max(0.0, now - lagSince_);
    // Growing: the drawn time slows to half speed; shrinking: it runs 1/kCatchUp fast.
    return lag_ + std::clamp(lagTarget_ - lag_, -(1 / kCatchUp - 1) * since, 0.5 * since);
}

Point MotionSmoother::drawn(double now) const
{
    const double at = now - delay(now);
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
    return now - delay(now) < samples_.back().t;
}

} // namespace motion
