// The drawn position of an animal between position reports, on a fake clock.
#include "scenes/match/MotionSmoother.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using motion::MotionSmoother;
using motion::Point;

namespace {

constexpr double kPatch = 0.05; // 20 reports a second
constexpr double kFrame = 1.0 / 60;

// Whether p lies on the segment a-b (within a hair).
bool onSegment(Point p, Point a, Point b)
{
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const float dot = (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
    const float len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    return std::fabs(cross) < 1e-2f * (1 + len2) && dot >= -1e-3f && dot <= len2 + 1e-3f;
}

} // namespace

TEST(MotionSmoother, DrawsBetweenTwoReportsOneIntervalBehind)
{
    MotionSmoother m({100, 500});
    EXPECT_FLOAT_EQ(m.drawn(0).x, 100);
    m.report({110, 500}, 1.0);
    // Just reported: still drawn where it was; half an interval later half-way; one
    // interval later at the report, and it rests there.
    EXPECT_FLOAT_EQ(m.drawn(1.0).x, 100);
    EXPECT_NEAR(m.drawn(1.0 + kPatch / 2).x, 105, 1e-3);
    EXPECT_FLOAT_EQ(m.drawn(1.0 + kPatch).x, 110);
    EXPECT_FLOAT_EQ(m.drawn(5.0).x, 110);
    EXPECT_FALSE(m.moving(5.0));
    EXPECT_EQ(m.drawn(1.02).y, 500);

    // A steady walk: every frame moves by the same small step.
    double now = 2.0;
    float x = 110;
    float last = m.drawn(now).x, maxStep = 0, minStep = 1e9f;
    for (int frame = 0; frame < 120; ++frame) {
        now += kFrame;
        if (frame % 3 == 0) {
            x += 14.5f;
            m.report({x, 500}, now);
        }
        const float d = m.drawn(now).x;
        if (frame > 6) {
            maxStep = std::max(maxStep, d - last);
            minStep = std::min(minStep, d - last);
        }
        last = d;
    }
    EXPECT_LT(maxStep, 14.5f / 3 + 0.5f);
    EXPECT_GT(minStep, 14.5f / 3 - 0.5f);
    EXPECT_NEAR(m.interval(), kPatch, 0.005);
}

TEST(MotionSmoother, BunchedReportsAreSpreadOutInsteadOfJumping)
{
    MotionSmoother m({0, 0});
    double now = 1.0;
    for (int i = 1; i <= 10; ++i)
        m.report({10.0f * i, 0}, now += kPatch);
    // Three reports in one frame (a stalled socket catching up).
    now += 3 * kPatch;
    m.report({110, 0}, now);
    m.report({120, 0}, now);
    m.report({130, 0}, now);
    float last = m.drawn(now).x, maxStep = 0;
    for (int frame = 0; frame < 30; ++frame) {
        now += kFrame;
        const float d = m.drawn(now).x;
        maxStep = std::max(maxStep, d - last);
        EXPECT_GE(d, last); // never back
        last = d;
    }
    EXPECT_FLOAT_EQ(last, 130);
    EXPECT_LT(maxStep, 10.0f / 3 + 1.0f);
}

TEST(MotionSmoother, AJumpBeyondTheCatchDistanceIsDrawnAtOnce)
{
    struct Case {
        Point to;
        bool atOnce;
    } cases[] = {
        {{100 + 79, 500}, false},
        {{100 + 81, 500}, true},   // respawn, reconnect
        {{100, 500 - 200}, true},
        {{100 + 50, 500 + 50}, false},
    };
    for (const Case& c : cases) {
        MotionSmoother m({100, 500});
        m.report(c.to, 1.0);
        const Point d = m.drawn(1.0);
        EXPECT_EQ(d.x == c.to.x && d.y == c.to.y, c.atOnce) << c.to.x << "," << c.to.y;
        EXPECT_FLOAT_EQ(m.drawn(2.0).x, c.to.x);
    }
}

TEST(MotionSmoother, ATurnIsDrawnAlongTheReportedPointsAndNeverPastThem)
{
    // Round a maze corner at (200, 500): east along y = 500, then north along x = 200.
    // Every drawn point lies on a segment between two consecutive reports, and no
    // drawn point lies beyond the corner on the eastward road or past the last report.
    const Point reports[] = {{170, 500}, {185, 500}, {200, 500}, {200, 515}, {200, 530}, {200, 545}};
    MotionSmoother m({155, 500});
    Point prev{155, 500};
    double now = 1.0;
    std::size_t next = 0;
    for (int frame = 0; frame < 40; ++frame) {
        now += kFrame;
        if (frame % 3 == 0 && next < std::size(reports))
            m.report(reports[next++], now);
        const Point d = m.drawn(now);
        EXPECT_LE(d.x, 200.0f + 1e-3f) << frame;
        EXPECT_LE(d.y, 545.0f + 1e-3f) << frame;
        bool onPath = onSegment(d, {155, 500}, reports[0]);
        for (std::size_t i = 1; i < std::size(reports); ++i)
            onPath = onPath || onSegment(d, reports[i - 1], reports[i]);
        EXPECT_TRUE(onPath) << frame << ": " << d.x << "," << d.y;
        prev = d;
    }
    EXPECT_FLOAT_EQ(prev.x, 200);
    EXPECT_FLOAT_EQ(prev.y, 545);
}

TEST(MotionSmoother, RepeatedReportsOfTheSamePointChangeNothing)
{
    MotionSmoother m({0, 0});
    m.report({10, 0}, 1.0);
    m.report({10, 0}, 1.0); // x and y of one patch
    m.report({10, 0}, 1.04);
    EXPECT_NEAR(m.drawn(1.025).x, 5, 1e-3);
    EXPECT_TRUE(m.moving(1.03));
    m.snap({40, 40});
    EXPECT_FLOAT_EQ(m.drawn(1.03).x, 40);
    EXPECT_FALSE(m.moving(1.03));
}

// A walk east at 290 units a second (a hunting lion), reported 20 times a second
// through different networks, drawn at 60 frames a second: the drawn animal never
// steps more than 12 units in a frame (a walk is about 4.8), never goes back, and the
// playout delay follows the jitter.
TEST(MotionSmoother, JitteryNetworksAreDrawnWithoutBigSteps)
{
    struct Case {
        const char* network;
        double jitter;       // uniform 0..jitter added to each report's arrival
        double stallShare;   // share of the reports held back ...
        double stall;        // ... this much longer (and all after it, in order)
        bool delayGrows;
    } cases[] = {
        {"steady", 0, 0, 0, false},
        {"jitter 30 ms", 0.030, 0, 0, true},
        {"stalls of 300 ms", 0, 0.02, 0.3, true}, // the reports bunch after each stall
        {"jitter and stalls", 0.030, 0.02, 0.3, true},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(0, 1);
        MotionSmoother m({0, 500});
        std::vector<std::pair<double, float>> arrivals; // time, x
        double lastArrival = 0;
        for (int i = 1; i <= 400; ++i) {
            double at = 1.0 + i * kPatch + unit(rng) * c.jitter;
            if (unit(rng) < c.stallShare)
                at += c.stall;
            at = std::max(at, lastArrival); // bytes stay in order
            lastArrival = at;
            arrivals.push_back({at, i * 290.0f * static_cast<float>(kPatch)});
        }
        std::size_t next = 0;
        float last = 0, maxStep = 0;
        double maxDelay = 0;
        for (double now = 1.0; now < 23; now += kFrame) {
            while (next < arrivals.size() && arrivals[next].first <= now)
                m.report({arrivals[next++].second, 500}, now);
            const float x = m.drawn(now).x;
            EXPECT_GE(x, last - 1e-3f) << c.network;
            maxStep = std::max(maxStep, x - last);
            last = x;
            maxDelay = std::max(maxDelay, m.delay(now));
        }
        EXPECT_LE(maxStep, 12.0f) << c.network;
        EXPECT_FLOAT_EQ(last, arrivals.back().second) << c.network;
        EXPECT_EQ(maxDelay > kPatch + 0.02, c.delayGrows) << c.network << ": delay up to " << maxDelay;
    }
    // Back to steady reports: the allowance shrinks again.
    MotionSmoother m({0, 0});
    double now = 1;
    for (int i = 0; i < 40; ++i, now += (i % 2 ? 0.02 : 0.08))
        m.report({static_cast<float>(i), 0}, now);
    const double jittery = m.delay(now);
    for (int i = 40; i < 120; ++i, now += kPatch)
        m.report({static_cast<float>(i), 0}, now);
    EXPECT_LT(m.delay(now), jittery - 0.02);
    EXPECT_NEAR(m.delay(now), kPatch, 0.01);
}
