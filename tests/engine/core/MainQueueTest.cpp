#include "engine/core/MainQueue.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(MainQueue, RunsPostedWorkInOrderAndDefersReposts)
{
    engine::MainQueue q;
    std::vector<int> seen;
    q.post([&] { seen.push_back(1); });
    q.post([&] {
        seen.push_back(2);
        q.post([&] { seen.push_back(3); }); // goes to the next round
    });
    EXPECT_EQ(q.runPending(), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.pending(), 1u);
    EXPECT_EQ(q.runPending(), 1u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, RunUntilPumpsWorkFromOtherThreads)
{
    engine::MainQueue q;
    // A plain int is enough, because the increments run inside runUntil on this thread; the worker
    // only posts them.
    int done = 0;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            q.post([&] { ++done; });
    });
    EXPECT_TRUE(q.runUntil([&] { return done == 100; }, 5s));
    worker.join();
    EXPECT_FALSE(q.runUntil([] { return false; }, 20ms));
}

TEST(Log, FormatsIntoTheSink)
{
    std::vector<std::string> lines;
    engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
    engine::log("Moving X:%f", 1.5);
    engine::log("Connecting...%s %s", "r1", "s1");
    // The sink holds a reference to lines, so it is replaced before that vector goes out of scope.
    engine::setLogSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Moving X:1.500000");
    EXPECT_EQ(lines[1], "Connecting...r1 s1");
}
