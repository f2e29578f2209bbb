// burrow-load's pieces: its bounds and loopback rule, its percentiles, and what it
// reads from /proc about a server process.
#include "tools/load/LoadOptions.h"
#include "tools/load/LoadRun.h"
#include "tools/load/ProcessStats.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace load;

TEST(LoadOptionsTest, AcceptsBoundedRunsAgainstLoopbackOnly)
{
    LoadOptions o;
    EXPECT_EQ(parseOptions({"--endpoint", "ws://127.0.0.1:3000", "--clients", "25", "--seconds", "5", "--figures"}, o),
              "");
    EXPECT_EQ(o.port, 3000);
    EXPECT_EQ(o.clients, 25);
    EXPECT_EQ(o.seconds, 5);
    EXPECT_TRUE(o.figures);

    for (const char* ok : {"ws://localhost:2568", "ws://127.8.9.10:1", "ws://[::1]:2568"}) {
        LoadOptions l;
        EXPECT_EQ(parseOptions({"--endpoint", ok}, l), "") << ok;
    }
    const std::vector<std::vector<std::string>> refused = {
        {"--endpoint", "ws://10.0.0.1:2568"},
        {"--endpoint", "ws://example.com:2568"},
        {"--endpoint", "ws://128.0.0.1:2568"},
        {"--endpoint", "http://127.0.0.1:2568"},
        {"--clients", "0"},
        {"--clients", "501"},
        {"--seconds", "601"},
        {"--seconds", "1.5"},
        {"--clients"},
        {"--turbo"},
    };
    for (const auto& args : refused) {
        LoadOptions l;
        const std::string error = parseOptions(args, l);
        EXPECT_NE(error, "") << args[0];
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
}

TEST(LoadOptionsTest, LoopbackHosts)
{
    EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(isLoopbackHost("::1"));
    EXPECT_TRUE(isLoopbackHost("localhost"));
    EXPECT_FALSE(isLoopbackHost("0.0.0.0"));
    EXPECT_FALSE(isLoopbackHost("::ffff:8.8.8.8"));
    // Guards against a check that compares only the start of the name.
    EXPECT_FALSE(isLoopbackHost("localhost.example.com"));
}

TEST(PercentileTest, NearestRank)
{
    EXPECT_EQ(percentile({}, 0.99), 0);
    std::vector<double> hundred;
    // Filled from 100 down to 1, so the function cannot rely on sorted input.
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    // The rank is p times n, rounded up: 0.50 * 100 gives the 50th value, and for {1, 2, 3} below
    // 0.5 * 3 = 1.5 becomes rank 2.
    EXPECT_EQ(percentile(hundred, 0.50), 50);
    EXPECT_EQ(percentile(hundred, 0.99), 99);
    EXPECT_EQ(percentile({7}, 0.99), 7);
    EXPECT_EQ(percentile({1, 2, 3}, 0.5), 2);
}

TEST(ProcessStatsTest, FindsTheListenerAndReadsItsCpuAndMemory)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // sin_port was left at 0, so the kernel picked a free port at bind; getsockname tells which
    // one.
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);

    EXPECT_EQ(findListener(port), ::getpid());
    ::close(fd);
    // Once the socket is closed nobody listens on the port, and 0 stands for no process found.
    EXPECT_EQ(findListener(port), 0);

    const auto s = sampleProcess(::getpid());
    ASSERT_TRUE(s);
    EXPECT_GT(s->rssKb, 0);
    EXPECT_GE(s->peakRssKb, s->rssKb);
    // Zero is allowed, because a short run may not have used a measurable amount of CPU time.
    EXPECT_GE(s->cpuSeconds, 0);
    EXPECT_FALSE(sampleProcess(0));
}
