// When the rejoins after a drop are tried, on a fake clock.
#include "scenes/kit/RejoinBackoff.h"

#include <gtest/gtest.h>

TEST(RejoinBackoff, WaitsLongerEachTimeAndGivesUpWhenTheWindowEnds)
{
    RejoinBackoff b(20);
    double now = 100;
    std::vector<double> delays;
    while (auto d = b.next(now)) {
        delays.push_back(*d);
        now += *d + 0.1; // the try itself fails after 0.1 s
    }
    const std::vector<double> expected = {0.5, 1, 2, 4, 4, 4};
    EXPECT_EQ(delays, expected);
    EXPECT_LE(now - 100, 20 + 4.1);
}

TEST(RejoinBackoff, AServerThatDropsEverySocketGetsAHandfulOfRejoinsNotDozens)
{
    // Every rejoin is seated, then dropped at once: the series goes on, it does not
    // start again at 0.5 s.
    RejoinBackoff b(20);
    double now = 0;
    int rejoins = 0;
    while (auto d = b.next(now)) {
        now += *d + 0.05;
        b.joined(now);
        ++rejoins;
        now += 0.05;
    }
    EXPECT_LE(rejoins, 8);
    EXPECT_LT(now, 21);
}

TEST(RejoinBackoff, AConnectionThatHeldStartsAFreshSeries)
{
    RejoinBackoff b(20);
    EXPECT_EQ(b.next(0), 0.5);
    EXPECT_EQ(b.next(1), 1.0);
    b.joined(2);
    EXPECT_EQ(b.next(2 + RejoinBackoff::kHeld + 1), 0.5); // held: a new blip
    b.joined(20);
    EXPECT_EQ(b.next(20.5), 1.0); // dropped at once: the same series
}
