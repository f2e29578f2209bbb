// The admission bookkeeping shared by the event loops: the unfinished requests
// per address and network, oldest out first, and the lock-free totals.
#include "server/matchmaking/AddressKey.h"
#include "server/matchmaking/ServerTotals.h"
#include "server/transport/UnfinishedRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace server;

TEST(Admission, UnfinishedRequestsMakeRoomOldestFirst)
{
    UnfinishedRequests u;
    std::vector<int> closed;
    auto add = [&](const std::string& address, int tag) {
        return u.add(addressKey(address), networkKey(address), [&closed, tag] { closed.push_back(tag); });
    };
    add("10.0.0.1", 1);
    add("10.0.0.2", 2);
    add("10.0.0.1", 3);
    add("10.0.1.1", 4);
    auto finished = add("10.0.0.1", 5);
    u.finish(finished); // its request was read: never closed
    // The address holds two: the older of them goes to make room for one more.
    for (auto& c : u.makeRoom("10.0.0.1", networkKey("10.0.0.1"), 2, 100))
        c();
    EXPECT_EQ(closed, (std::vector<int>{1}));
    // The /24 holds two (3 and 2): with room for two per network, the oldest goes.
    for (auto& c : u.makeRoom("10.0.0.9", networkKey("10.0.0.9"), 100, 2))
        c();
    EXPECT_EQ(closed, (std::vector<int>{1, 2}));
    if (auto c = u.takeOldest())
        c();
    EXPECT_EQ(closed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(u.size(), 1u);
    EXPECT_EQ(networkKey("2001:db8:1:2::5"), "2001:db8:1::/48");
    EXPECT_EQ(networkKey("::ffff:192.0.2.7"), "192.0.2.0/24");
}

TEST(Admission, SharedTotalsHoldAcrossThreads)
{
    SharedCount rooms(1000);
    SharedRate misses(1, 500);
    std::vector<std::thread> threads;
    std::atomic<int> taken{0}, passed{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (rooms.take())
                    ++taken;
                if (misses.take(0))
                    ++passed;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken, 1000);
    EXPECT_EQ(rooms.used(), 1000);
    EXPECT_EQ(passed, 500);
    EXPECT_TRUE(misses.empty(0.5));
    EXPECT_FALSE(misses.empty(1.0));
}
