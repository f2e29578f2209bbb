// The room sockets' poller on socket pairs: more ready sockets than one batch takes,
// sockets that become ready while a batch is handled (they must not wait for some
// later, unrelated event), a socket removed by an earlier event of the same batch,
// and write readiness only while it is wanted.
#include "server/transport/SocketPoller.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using server::SocketPoller;

namespace {

struct Pair {
    int mine = -1, peer = -1;
    Pair()
    {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        mine = sv[0];
        peer = sv[1];
    }
    ~Pair()
    {
        if (mine >= 0)
            ::close(mine);
        if (peer >= 0)
            ::close(peer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    void poke() const { ASSERT_EQ(::write(peer, "x", 1), 1); }
};

// Reads what arrives and counts the reports; `then` runs after each read.
struct Reader : SocketPoller::Watcher {
    int fd = -1;
    int readable = 0, writable = 0, bytes = 0;
    std::function<void()> then;
    void onReady(bool r, bool w) override
    {
        if (r) {
            ++readable;
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                bytes += static_cast<int>(n);
            if (then)
                then();
        }
        if (w)
            ++writable;
    }
};

// `n` socket pairs, each watched by a reader of its own.
struct Watched {
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<Reader> readers;
    Watched(SocketPoller& poller, int n) : readers(static_cast<std::size_t>(n))
    {
        for (int i = 0; i < n; ++i) {
            pairs.push_back(std::make_unique<Pair>());
            readers[static_cast<std::size_t>(i)].fd = pairs.back()->mine;
            EXPECT_TRUE(poller.add(pairs.back()->mine, readers[static_cast<std::size_t>(i)]));
        }
    }
};

void runFor(boost::asio::io_context& io, int ms)
{
    io.restart();
    io.run_for(std::chrono::milliseconds(ms));
}

TEST(SocketPoller, EverySocketIsReportedOnceItsBytesAreRead)
{
    boost::asio::io_context io;
    SocketPoller poller(io);
    // More than one batch: the ones left over are taken by a posted second pass.
    Watched many(poller, 700);
    for (auto& p : many.pairs)
        p->poke();
    // A chain of sockets made ready while batches are being handled, each by the
    // read of the one before: every link must still be reported.
    Watched chain(poller, 40);
    for (std::size_t i = 0; i + 1 < chain.readers.size(); ++i)
        chain.readers[i].then = [&chain, i] { chain.pairs[i + 1]->poke(); };
    many.readers.back().then = [&chain] { chain.pairs.front()->poke(); };

    runFor(io, 300);
    for (const Reader& r : many.readers) {
        EXPECT_EQ(r.bytes, 1);
        EXPECT_EQ(r.readable, 1); // read dry at once: not reported again
        EXPECT_EQ(r.writable, 0); // writes were never wanted
    }
    for (const Reader& r : chain.readers)
        EXPECT_EQ(r.bytes, 1);
}

TEST(SocketPoller, ARemovedSocketHearsNothingMoreEvenFromTheSameBatch)
{
    boost::asio::io_context io;
    SocketPoller poller(io);
    Pair a, b;
    Reader ra, rb;
    ra.fd = a.mine;
    rb.fd = b.mine;
    // Whichever is reported first removes and closes the other.
    ra.then = [&] {
        poller.remove(b.mine);
        ::close(b.mine);
        b.mine = -1;
    };
    rb.then = [&] {
        poller.remove(a.mine);
        ::close(a.mine);
        a.mine = -1;
    };
    ASSERT_TRUE(poller.add(a.mine, ra));
    ASSERT_TRUE(poller.add(b.mine, rb));
    a.poke();
    b.poke();
    runFor(io, 100);
    EXPECT_EQ(ra.readable + rb.readable, 1);
}

TEST(SocketPoller, WritableIsReportedOnlyWhileWanted)
{
    boost::asio::io_context io;
    SocketPoller poller(io);
    Pair p;
    Reader r;
    r.fd = p.mine;
    ASSERT_TRUE(poller.add(p.mine, r));
    runFor(io, 30);
    EXPECT_EQ(r.writable, 0);
    poller.wantWrite(p.mine, true);
    runFor(io, 30); // an empty send buffer: writable at once
    EXPECT_GT(r.writable, 0);
    poller.wantWrite(p.mine, false);
    p.poke(); // the readiness that follows must not carry writability
    const int before = r.writable;
    runFor(io, 30);
    EXPECT_EQ(r.writable, before);
    EXPECT_EQ(r.bytes, 1);
}

} // namespace
