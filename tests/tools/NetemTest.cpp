// The netem proxy against a loopback echo peer: bytes arrive whole and in order under
// every condition, never sooner than the delay, and a blackout cuts and refuses.
#include "tools/burrowctl/Netem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Echoes whatever its one client sends, on a thread of its own.
struct EchoPeer {
    int listenFd = -1, port = 0;
    std::thread thread;
    EchoPeer()
    {
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listenFd, 8);
        socklen_t len = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int c = accept(listenFd, nullptr, nullptr);
                if (c < 0)
                    return;
                char buf[4096];
                for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;)
                    (void)!write(c, buf, static_cast<std::size_t>(n));
                close(c);
            }
        });
    }
    ~EchoPeer()
    {
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        thread.join();
    }
};

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until `want` bytes came, the peer closed, or 5 s passed.
std::string readSome(int fd, std::size_t want)
{
    std::string got;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (got.size() < want && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace

TEST(Netem, BytesArriveWholeInOrderAndNoSoonerThanTheDelay)
{
    struct Case {
        const char* network;
        netem::Conditions c;
    } cases[] = {
        {"plain", {0, 0, 0, 0}},
        {"delay 20 ms", {20, 0, 0, 0}},
        {"jitter 30 ms", {5, 30, 0, 0}},
        {"stalls", {5, 10, 20, 60}},
    };
    EchoPeer echo;
    for (const Case& k : cases) {
        netem::NetemProxy proxy(0, "127.0.0.1", echo.port, k.c, 3);
        ASSERT_EQ(proxy.start(), "") << k.network;
        const int fd = connectTo(proxy.port());
        ASSERT_GE(fd, 0) << k.network;
        std::string sent;
        const auto t0 = Clock::now();
        for (int i = 0; i < 40; ++i) {
            const std::string chunk = "<" + std::to_string(i) + ">";
            (void)!write(fd, chunk.data(), chunk.size());
            sent += chunk;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::string got = readSome(fd, sent.size());
        EXPECT_EQ(got, sent) << k.network; // every chunk, none overtaking another
        // There and back: at least twice the delay.
        const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        EXPECT_GE(tookMs, 2 * k.c.delayMs) << k.network;
        close(fd);
        proxy.stop();
    }
}

TEST(Netem, ABlackoutCutsTheConnectionsAndRefusesNewOnesUntilItEnds)
{
    EchoPeer echo;
    netem::NetemProxy proxy(0, "127.0.0.1", echo.port, {}, 3);
    ASSERT_EQ(proxy.start(), "");
    const int before = connectTo(proxy.port());
    ASSERT_GE(before, 0);
    (void)!write(before, "hi", 2);
    ASSERT_EQ(readSome(before, 2), "hi");
    proxy.blackout(0.5);
    EXPECT_EQ(readSome(before, 1), ""); // cut
    close(before);
    const int during = connectTo(proxy.port());
    ASSERT_GE(during, 0); // the port answers, then the connection is reset at once
    (void)!write(during, "x", 1);
    EXPECT_EQ(readSome(during, 1), "");
    close(during);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int after = connectTo(proxy.port());
    ASSERT_GE(after, 0);
    (void)!write(after, "back", 4);
    EXPECT_EQ(readSome(after, 4), "back");
    close(after);
    EXPECT_GE(proxy.connectionsAccepted(), 2u);
}

TEST(Netem, StallSettingsParse)
{
    double pct = 0, ms = 0;
    EXPECT_TRUE(netem::parseStall("2:300", pct, ms));
    EXPECT_EQ(pct, 2);
    EXPECT_EQ(ms, 300);
    for (const char* bad : {"2", "2:", ":300", "x:300", "101:5", "2:300ms"})
        EXPECT_FALSE(netem::parseStall(bad, pct, ms)) << bad;
}
