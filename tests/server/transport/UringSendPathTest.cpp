// The batched send path over a scripted ring: a submission the kernel refuses, or
// takes only in part, sends every buffer exactly once and in order, waits only for
// the results of what was taken, and never lets a later submission run a send that
// was already handed out another way.
#include "server/transport/UringSendPath.h"
#include "server/transport/WsConnection.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <deque>

using namespace server;
namespace asio = boost::asio;

namespace {

// A ring that behaves as the kernel's would, except where the test's script says
// how a submission goes: refused with an error, or taking only the first few entries.
class ScriptedRing : public SendRing {
public:
    struct Entry {
        int fd;
        const char* data;
        std::size_t length;
        std::uint64_t tag;
    };
    static constexpr int kAll = 1 << 30;
    std::deque<int> script;   // per submission: -errno, or how many entries it takes
    std::deque<Entry> queued; // handed in, not yet taken
    std::deque<std::pair<std::uint64_t, long>> results;
    int waitsInVain = 0; // waits for a result that could never come

    bool queueSend(int fd, const char* data, std::size_t length, std::uint64_t tag) override
    {
        queued.push_back({fd, data, length, tag});
        return true;
    }
    int submitAndWait(unsigned) override
    {
        const int rule = script.empty() ? kAll : script.front();
        if (!script.empty())
            script.pop_front();
        if (rule < 0)
            return rule;
        int took = 0;
        while (took < rule && !queued.empty()) {
            const Entry e = queued.front();
            queued.pop_front();
            long res = 0;
            if (e.data) {
                const ssize_t s = ::send(e.fd, e.data, e.length, MSG_NOSIGNAL | MSG_DONTWAIT);
                res = s < 0 ? -errno : s;
            }
            results.emplace_back(e.tag, res);
            ++took;
        }
        return took;
    }
    std::size_t reap(const std::function<void(std::uint64_t, long)>& f) override
    {
        const std::size_t n = results.size();
        while (!results.empty()) {
            auto r = results.front();
            results.pop_front();
            f(r.first, r.second);
        }
        return n;
    }
    bool waitResult() override
    {
        ++waitsInVain; // every result arrives with its submission here
        return false;
    }
    void discardQueued() override
    {
        for (Entry& e : queued)
            e = {-1, nullptr, 0, kDiscarded};
    }
};

struct Quiet : WsListener {
    void onWsMessage(WsConnection&, std::string_view, double) override {}
    void onWsEnded(WsConnection&) override {}
};

// One room socket whose other end the test reads.
struct Socket {
    std::shared_ptr<WsConnection> conn;
    int peer = -1;
    ~Socket()
    {
        if (peer >= 0)
            ::close(peer);
    }
    std::string received()
    {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

struct Fixture {
    asio::io_context io;
    SocketSettings settings;
    Metrics metrics;
    Quiet listener;
    SocketPoller poller{io};
    ScriptedRing* ring = nullptr;
    std::unique_ptr<UringSendPath> path;

    Fixture()
    {
        auto r = std::make_unique<ScriptedRing>();
        ring = r.get();
        path = std::make_unique<UringSendPath>(io, std::move(r));
    }
    void open(Socket& s, std::uint64_t id)
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        asio::ip::tcp::socket sock(io);
        sock.assign(asio::ip::tcp::v4(), fds[0]);
        s.conn = std::make_shared<WsConnection>(std::move(sock), id, "127.0.0.1", settings, metrics, listener, *path,
                                                poller);
        s.peer = fds[1];
        s.conn->start("", "", 0);
    }
    void send(Socket& s, const std::string& bytes)
    {
        s.conn->sendWire(std::make_shared<const std::string>(bytes), 1, 0);
    }
};

} // namespace

TEST(UringSendPath, ARefusedOrPartialSubmissionSendsEachBufferOnceAndWaitsOnlyForWhatWasTaken)
{
    Fixture f;
    Socket a, b;
    f.open(a, 1);
    f.open(b, 2);

    // Refused: nothing was taken; both go out as plain sends.
    f.ring->script = {-EBUSY};
    f.send(a, "a1.");
    f.send(b, "b1.");
    f.path->flush();
    // Taken in part: the first entry ran in the ring, the second goes out plainly.
    f.ring->script = {1};
    f.send(a, "a2.");
    f.send(b, "b2.");
    f.path->flush();
    // Then all goes well again: what was handed out before is not sent again.
    f.send(a, "a3.");
    f.send(b, "b3.");
    f.path->flush();

    EXPECT_EQ(a.received(), "a1.a2.a3.");
    EXPECT_EQ(b.received(), "b1.b2.b3.");
    EXPECT_EQ(f.ring->waitsInVain, 0);
    EXPECT_FALSE(a.conn->finished());
    EXPECT_FALSE(b.conn->finished());
    a.conn->cut();
    b.conn->cut();
}
