// The drawn position of an animal between position reports, on a fake clock.
#include "scenes/match/MotionSmoother.h"

#include "rules/GameMap.h"
#include "tests/rules/RuleMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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
        {{100 + 81, 500}, true}, // respawn, reconnect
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
        double jitter;     // uniform 0..jitter added to each report's arrival
        double stallShare; // share of the reports held back ...
        double stall;      // ... this much longer (and all after it, in order)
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

namespace {

// What the scene tells a smoother in one frame.
struct Event {
    int frame;
    bool moved; // a report of this point, or a patch without this animal's position
    Point p;
};

// A walk of `steps` reports of `step` each, one every three frames from `frame`.
std::vector<Event> walk(int frame, Point from, Point step, int steps)
{
    std::vector<Event> out;
    for (int i = 1; i <= steps; ++i)
        out.push_back({frame + 3 * (i - 1), true, {from.x + step.x * i, from.y + step.y * i}});
    return out;
}

std::vector<Event> still(int frame, int patches)
{
    std::vector<Event> out;
    for (int i = 0; i < patches; ++i)
        out.push_back({frame + 3 * i, false, {}});
    return out;
}

// `n` reports of a walk arriving in one frame (a stalled socket catching up).
std::vector<Event> bunch(int frame, Point from, Point step, int n)
{
    std::vector<Event> out = walk(frame, from, step, n);
    for (Event& e : out)
        e.frame = frame;
    return out;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

rules::GameMap longRoad()
{
    rules::MapData d;
    d.roads = {{-100, 500, 7000, 500}};
    d.spawns = {{0, 500}, {100, 500}, {200, 500}, {300, 500}, {400, 500}};
    d.lionSpawn = {500, 500};
    return rules::GameMap(d);
}

} // namespace

// A report that is late, with the map the animal walks on: it goes on a short way
// along its road (never turning where it did not, never off the road or into an
// obstacle), and the late report is reached by a glide without a big step. Frames at
// 60 a second, reports 20 a second, 15 units each (a walk of 300 units a second).
TEST(MotionSmoother, ALateReportIsExtrapolatedAlongTheRoadAndBlendedBack)
{
    const rules::GameMap maze = rulemaps::maze(); // cross at (500, 1000); the east road ends at 900, a dead end north
    const rules::GameMap open = rulemaps::open(); // a block whose edge (with the margin) is x = 560 at y 1060..1340
    const float kStep = 15;
    struct Case {
        const char* what;
        const rules::GameMap* map;
        Point start;
        std::vector<Event> events;
        // Holds for every drawn point (`last`: the latest report so far).
        std::function<bool(Point drawn, Point last)> holds;
        bool extrapolates; // drawn past the latest report at some frame
    } cases[] = {
        {"on time, then standing (patches without its position): never past its report",
         &maze,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 10) + still(30, 20),
         [](Point d, Point last) { return d.x <= last.x + 1e-3f && d.y == 1000; },
         false},
        {"late on a straight road: on by at most a step, then the stalled reports",
         &maze,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 10) + bunch(45, {350, 1000}, {kStep, 0}, 5) +
             walk(48, {425, 1000}, {kStep, 0}, 8),
         [=](Point d, Point last) { return d.x <= last.x + kStep + 1e-3f && d.y == 1000; },
         true},
        {"late at a junction: straight on through it, then back onto the road it took",
         &maze,
         {390, 1000},
         walk(0, {390, 1000}, {kStep, 0}, 7) + bunch(36, {500, 995}, {0, kStep}, 3) +
             walk(39, {500, 1040}, {0, kStep}, 5),
         [=](Point d, Point last) {
             if (last.y == 1000) // not told of the turn: straight on, on the road
                 return d.y == 1000 && d.x <= last.x + kStep + 1e-3f;
             return std::fabs(d.x - 500) <= kStep && d.y >= 1000 - 1e-3f; // the glide stays on the crossing
         },
         true},
        {"late towards a hedge: stops where the road ends, takes no turn",
         &maze,
         {785, 1000},
         walk(0, {785, 1000}, {kStep, 0}, 7) + bunch(36, {900, 990}, {0, kStep}, 2) +
             walk(39, {900, 1020}, {0, kStep}, 5),
         [](Point d, Point last) {
             if (last.y == 1000)
                 return d.y == 1000 && d.x <= 900 + 1e-3f;
             return d.x <= 900 + 1e-3f && d.x >= 885 && d.y >= 1000 - 1e-3f;
         },
         true},
        {"late, then patches say it stood: glides back to its report",
         &maze,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 6) + still(27, 10),
         [=](Point d, Point last) { return d.x <= last.x + kStep + 1e-3f && d.y == 1000; },
         true},
        {"late, and no news at all: held, then back to its report",
         &maze,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 6),
         [=](Point d, Point last) { return d.x <= last.x + kStep + 1e-3f && d.y == 1000; },
         true},
        {"late, then a respawn far away: drawn there at once",
         &maze,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 6) + std::vector<Event>{{27, true, {500, 1400}}},
         [](Point d, Point) { return d.y == 1000 || (d.x == 500 && d.y == 1400); },
         true},
        {"open map, late towards an obstacle: up to its edge, never into it",
         &open,
         {500, 1200},
         walk(0, {500, 1200}, {10, 0}, 5) + walk(30, {550, 1200}, {10, 0}, 1) + still(33, 10),
         [&open](Point d, Point) {
             return !open.blocked({d.x, d.y}) && d.x <= 560 && d.y == 1200;
         },
         true},
        {"without a map: never past its report",
         nullptr,
         {200, 1000},
         walk(0, {200, 1000}, {kStep, 0}, 6),
         [](Point d, Point last) { return d.x <= last.x + 1e-3f; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MotionSmoother m = c.map ? MotionSmoother(c.start, *c.map) : MotionSmoother(c.start);
        std::vector<Point> reported{c.start};
        Point prev = c.start;
        float maxStep = 0;
        bool offPath = false; // drawn off the reported points' path: ahead of them
        std::size_t next = 0;
        const int frames = c.events.back().frame + 90;
        for (int f = 0; f <= frames; ++f) {
            const double now = 1.0 + f * kFrame;
            bool teleported = false;
            for (; next < c.events.size() && c.events[next].frame == f; ++next) {
                const Event& e = c.events[next];
                if (!e.moved) {
                    m.unchanged(now);
                    continue;
                }
                const Point last = reported.back();
                teleported = std::hypot(e.p.x - last.x, e.p.y - last.y) > MotionSmoother::kDefaultSnapDistance;
                m.report(e.p, now);
                reported.push_back(e.p);
            }
            const Point d = m.drawn(now);
            EXPECT_TRUE(c.holds(d, reported.back())) << "frame " << f << ": " << d.x << "," << d.y;
            if (teleported)
                EXPECT_TRUE(d.x == reported.back().x && d.y == reported.back().y) << "frame " << f;
            else
                maxStep = std::max(maxStep, std::hypot(d.x - prev.x, d.y - prev.y));
            bool onPath = d.x == c.start.x && d.y == c.start.y;
            for (std::size_t i = 1; i < reported.size(); ++i)
                onPath = onPath || onSegment(d, reported[i - 1], reported[i]);
            offPath = offPath || !onPath;
            prev = d;
        }
        EXPECT_EQ(offPath, c.extrapolates);
        EXPECT_LE(maxStep, 12.0f);
        EXPECT_FLOAT_EQ(prev.x, reported.back().x);
        EXPECT_FLOAT_EQ(prev.y, reported.back().y);
        EXPECT_FALSE(m.moving(1.0 + frames * kFrame));
    }
}

// The jittery networks of the test above with the map: late reports are now drawn
// ahead along the road, and still no step exceeds 12 units and nothing goes back.
TEST(MotionSmoother, JitteryNetworksWithTheMapAreDrawnWithoutBigSteps)
{
    const rules::GameMap road = longRoad();
    for (double stallShare : {0.0, 0.02, 0.05}) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> unit(0, 1);
        MotionSmoother m({0, 500}, road);
        std::vector<std::pair<double, float>> arrivals;
        double lastArrival = 0;
        for (int i = 1; i <= 400; ++i) {
            double at = 1.0 + i * kPatch + unit(rng) * 0.030;
            if (unit(rng) < stallShare)
                at += 0.3;
            at = std::max(at, lastArrival);
            lastArrival = at;
            arrivals.push_back({at, i * 290.0f * static_cast<float>(kPatch)});
        }
        std::size_t next = 0;
        float last = 0, maxStep = 0;
        bool ahead = false;
        double nextPatch = 0;
        for (double now = 1.0; now < 23; now += kFrame) {
            while (next < arrivals.size() && arrivals[next].first <= now)
                m.report({arrivals[next++].second, 500}, now);
            // At the end the animal stops; the other animals' patches go on, the first
            // one a tick after its last report.
            if (next == arrivals.size() && now >= lastArrival + kPatch && now >= nextPatch) {
                m.unchanged(now);
                nextPatch = now + kPatch;
            }
            const Point d = m.drawn(now);
            EXPECT_EQ(d.y, 500);
            EXPECT_GE(d.x, last - 1e-3f) << stallShare;
            ahead = ahead || (next > 0 && d.x > arrivals[next - 1].second + 1e-3f);
            maxStep = std::max(maxStep, d.x - last);
            last = d.x;
        }
        EXPECT_LE(maxStep, 12.0f) << stallShare;
        if (stallShare > 0) {
            EXPECT_TRUE(ahead) << stallShare;
        }
        EXPECT_FLOAT_EQ(last, arrivals.back().second) << stallShare;
    }
}
