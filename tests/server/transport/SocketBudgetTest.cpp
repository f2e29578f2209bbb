// The per-socket frame and byte budget: what fits, what is dropped, and when a
// sender that stays over it is closed.
#include "server/transport/SocketBudget.h"

#include <gtest/gtest.h>

using namespace server;
using V = SocketBudget::Verdict;

namespace {

SocketSettings settings()
{
    SocketSettings s;
    s.budgetWindowSeconds = 1;
    s.framesPerWindow = 10;
    s.bytesPerWindow = 1000;
    s.overWindows = 3;
    return s;
}

// Sends `perWindow` frames of `bytes` each window for `windows` windows; returns the
// first verdict that was not Accept, and the window it came in.
std::pair<V, int> run(SocketBudget& b, int perWindow, std::size_t bytes, int windows, double start = 0)
{
    std::pair<V, int> worst{V::Accept, -1};
    for (int w = 0; w < windows; ++w)
        for (int i = 0; i < perWindow; ++i) {
            V v = b.count(bytes, start + w + (i + 0.5) / perWindow);
            if (v == V::Close)
                return {V::Close, w};
            if (v == V::Drop && worst.first == V::Accept)
                worst = {V::Drop, w};
        }
    return worst;
}

} // namespace

TEST(SocketBudget, TableOfSenders)
{
    const SocketSettings s = settings();
    struct Case {
        const char* what;
        int perWindow;
        std::size_t bytes;
        V verdict;
        int window;
    };
    const Case cases[] = {
        {"honest: at the frame limit", 10, 50, V::Accept, -1},
        {"frame flood", 40, 10, V::Close, 2},
        {"byte flood, few frames", 5, 400, V::Close, 2},
        {"empty frames count as frames", 11, 0, V::Close, 2},
    };
    for (const Case& c : cases) {
        SocketBudget b(s);
        auto [v, w] = run(b, c.perWindow, c.bytes, 10);
        EXPECT_EQ(v, c.verdict) << c.what;
        EXPECT_EQ(w, c.window) << c.what;
    }
}

TEST(SocketBudget, ABurstOrAGapDoesNotAddUp)
{
    SocketBudget b(settings());
    // Over in one window, then quiet: dropped but never closed.
    EXPECT_EQ(run(b, 30, 10, 1).first, V::Drop);
    EXPECT_EQ(run(b, 5, 10, 1, 1).first, V::Accept);
    EXPECT_EQ(run(b, 30, 10, 2, 2).first, V::Drop);
    // A silent stretch between over windows ends the run.
    EXPECT_EQ(run(b, 30, 10, 1, 10).first, V::Drop);
    EXPECT_EQ(run(b, 30, 10, 1, 20).first, V::Drop);
}
