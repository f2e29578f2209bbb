#include "scenes/match/MotionSmoother.h"

#include "rules/GameMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace motion {

namespace {
constexpr double kLongAgo = -std::numeric_limits<double>::infinity();
// A road a trial step must run along to count as open ahead.
constexpr float kTrialStep = 0.5f;
// Open maps: a step component this large against its length counts as a direction
// (sin 22.5 degrees: the eight directions' bisectors).
constexpr float kDiagonalShare = 0.383f;

int sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
} // namespace

MotionSmoother::MotionSmoother(Point start, float snapDistance) : snapDistance_(snapDistance)
{
    samples_.push_back({start, kLongAgo});
}

MotionSmoother::MotionSmoother(Point start, const rules::GameMap& map, float snapDistance)
    : MotionSmoother(start, snapDistance)
{
    map_ = &map;
}

rules::Dir MotionSmoother::aheadOf(Point at, Point step) const
{
    if (!map_ || (step.x == 0 && step.y == 0))
        return {};
    if (!map_->isMaze()) {
        const float len = std::hypot(step.x, step.y);
        const int dx = std::fabs(step.x) >= kDiagonalShare * len ? sign(step.x) : 0;
        const int dy = std::fabs(step.y) >= kDiagonalShare * len ? sign(step.y) : 0;
        return {dx, dy};
    }
    // The maze: straight on along the road the report lies on. A step round a corner
    // has both components; its later leg is the one whose road leaves the report.
    rules::Dir candidates[2] = {{sign(step.x), 0}, {0, sign(step.y)}};
    if (std::fabs(step.y) > std::fabs(step.x))
        std::swap(candidates[0], candidates[1]);
    for (rules::Dir d : candidates) {
        if (d.none())
            continue;
        rules::Vec2 p = map_->snap({at.x, at.y});
        rules::Dir h = d;
        if (map_->move(p, h, d, kTrialStep) > 0)
            return d;
    }
    return {};
}

Point MotionSmoother::extrapolated(double over) const
{
    const Point last = samples_.back().p;
    if (!map_ || ahead_.none() || over <= 0)
        return last;
    // At most one step on (reached when the next report was due), held, then back.
    const double share = over <= kHoldSeconds ? std::min(1.0, over / std::max(interval_, kMinInterval))
                                              : std::max(0.0, 1 - (over - kHoldSeconds) / kReturnSeconds);
    const float distance = std::hypot(step_.x, step_.y) * static_cast<float>(share);
    if (distance <= 0)
        return last;
    const rules::Vec2 from = map_->snap({last.x, last.y});
    rules::Vec2 p = from;
    rules::Dir h = ahead_;
    map_->move(p, h, ahead_, distance);
    return {last.x + (p.x - from.x), last.y + (p.y - from.y)};
}

void MotionSmoother::glide(Point from, Point to, double now, double lag, double at)
{
    const double start = now - lag;
    const double dist = std::hypot(to.x - from.x, to.y - from.y);
    samples_.clear();
    samples_.push_back({from, start});
    samples_.push_back({to, std::max({at, now, start + dist / kMaxGlideSpeed})});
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
    // Drawn past the last report (it was late): the glide starts where it is shown.
    const double lag0 = delay(now);
    const bool beyond = now - lag0 > last.t && !ahead_.none();
    const Point shown = beyond ? drawn(now) : last.p;
    step_ = {reported.x - last.p.x, reported.y - last.p.y};
    ahead_ = aheadOf(reported, step_);

    const double beat = std::max(interval_, kMinInterval);
    lag_ = lag0;
    lagSince_ = now;
    lagTarget_ = beat + std::min(2 * jitter_, kMaxJitterDelay);
    const double lag = lag_;
    double t = std::max(now, last.t + beat);
    if (t > now + kMaxBacklog * beat)
        t = std::max(now + kMaxBacklog * beat, last.t + kCatchUp * beat); // a backlog: a little faster
    if (beyond) {
        glide(shown, reported, now, lag, t);
        return;
    }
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

void MotionSmoother::unchanged(double now)
{
    if (!reported_ || now == lastArrival_ || ahead_.none())
        return;
    const Sample last = samples_.back();
    const double lag = delay(now);
    if (now - lag > last.t) {
        const Point shown = drawn(now);
        if (shown.x != last.p.x || shown.y != last.p.y)
            glide(shown, last.p, now, lag, now);
    }
    step_ = {};
    ahead_ = {};
}

void MotionSmoother::snap(Point reported)
{
    samples_.clear();
    samples_.push_back({reported, kLongAgo});
    step_ = {};
    ahead_ = {};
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
    return extrapolated(at - samples_.back().t);
}

bool MotionSmoother::moving(double now) const
{
    const double at = now - delay(now);
    const double until = ahead_.none() ? 0 : kHoldSeconds + kReturnSeconds;
    return at < samples_.back().t + until;
}

} // namespace motion
