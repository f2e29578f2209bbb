// ThreadOwner: binding to the first caller or to a named thread, one winner when
// threads race to bind, and a check from the wrong thread stopping the program in
// builds with assertions.
#include "engine/core/ThreadOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

bool ownsFromOtherThread(const engine::ThreadOwner& owner)
{
    bool owns = true;
    std::thread([&] { owns = owner.owns(); }).join();
    return owns;
}

} // namespace

TEST(ThreadOwner, BindsToTheFirstCallerOrTheNamedThread)
{
    engine::ThreadOwner first;
    EXPECT_TRUE(first.owns());
    EXPECT_TRUE(first.owns());
    EXPECT_FALSE(ownsFromOtherThread(first));

    engine::ThreadOwner named;
    std::thread other([&] {
        named.bind();
        EXPECT_TRUE(named.owns());
    });
    other.join();
    EXPECT_FALSE(named.owns()); // named bound elsewhere: the first caller here does not take it

    engine::ThreadOwner given(std::this_thread::get_id());
    EXPECT_FALSE(ownsFromOtherThread(given));
    EXPECT_TRUE(given.owns());

    // A copy of an owned object starts unbound; its first user takes it.
    engine::ThreadOwner copy(first);
    EXPECT_TRUE(ownsFromOtherThread(copy));
    EXPECT_FALSE(copy.owns());
}

TEST(ThreadOwner, ThreadsRacingToBindLeaveOneOwner)
{
    for (int round = 0; round < 200; ++round) {
        engine::ThreadOwner owner;
        std::atomic<int> owners{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (owner.owns())
                    ++owners;
            });
        go = true;
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(owners.load(), 1) << "round " << round;
    }
}

TEST(ThreadOwnerDeathTest, CheckFromAnotherThreadStopsTheProgram)
{
    engine::ThreadOwner owner;
    owner.check("Widget (main thread only)"); // binds this thread; passes
#ifdef NDEBUG
    std::thread([&] { owner.check("Widget (main thread only)"); }).join(); // compiled out: returns
    GTEST_SKIP() << "thread contracts are checked in builds with assertions";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { owner.check("Widget (main thread only)"); }).join(),
                 "thread contract broken: Widget \\(main thread only\\) called from another thread");
#endif
}
