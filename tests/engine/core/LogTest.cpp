// The one log: levels filter before anything is written, lines of many threads
// reach the output whole and in each thread's order, and a stalled output makes
// the queue drop and count lines instead of holding the threads that log.
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {

// Restores the log's defaults after each test, whatever it changed.
class LogTest : public ::testing::Test {
protected:
    ~LogTest() override
    {
        flushLog();
        setLogSink(nullptr);
        setLogOutput(STDOUT_FILENO);
        setLogQueueLimit(8192);
        setLogLevel(LogLevel::Info);
    }
};

} // namespace

TEST_F(LogTest, LevelsFilterBelowTheThreshold)
{
    std::vector<std::string> lines;
    setLogSink([&](const std::string& l) { lines.push_back(l); });
    const struct {
        LogLevel threshold;
        std::vector<std::string> written;
    } cases[] = {
        {LogLevel::Debug, {"d", "i", "w", "e"}},
        {LogLevel::Info, {"i", "w", "e"}},
        {LogLevel::Warning, {"w", "e"}},
        {LogLevel::Error, {"e"}},
        {LogLevel::Off, {}},
    };
    for (const auto& c : cases) {
        lines.clear();
        setLogLevel(c.threshold);
        logDebug("d");
        log("i");
        logAt(LogLevel::Warning, "%s", "w");
        logLine(LogLevel::Error, "e");
        logLine(LogLevel::Off, "never a line of its own");
        EXPECT_EQ(lines, c.written) << logLevelName(c.threshold);
    }

    LogLevel parsed = LogLevel::Info;
    EXPECT_TRUE(parseLogLevel("debug", parsed));
    EXPECT_EQ(parsed, LogLevel::Debug);
    EXPECT_FALSE(parseLogLevel("verbose", parsed));
    EXPECT_EQ(parsed, LogLevel::Debug);
}

TEST_F(LogTest, LinesOfManyThreadsNeverSpliceAndKeepTheirOrder)
{
    char path[] = "/tmp/burrow-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    setLogOutput(fd);
    setLogQueueLimit(1 << 20); // room for every line: this test is about splicing
    const std::uint64_t droppedBefore = logDropped();
    constexpr int kThreads = 8, kLines = 1500;
    const std::string filler(300, 'x'); // long lines split easily when written in pieces
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log("thread %d line %d %s end", t, i, filler.c_str());
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(flushLog(std::chrono::seconds(20)));
    setLogOutput(STDOUT_FILENO);
    ::close(fd);

    std::ifstream in(path);
    const std::regex shape("thread ([0-9]+) line ([0-9]+) x{300} end");
    std::map<int, int> next; // each thread's next line number
    int total = 0;
    for (std::string line; std::getline(in, line); ++total) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 120);
        const int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    std::remove(path);
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_EQ(logDropped(), droppedBefore);
}

TEST_F(LogTest, AStalledOutputDropsAndCountsInsteadOfBlocking)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096); // the smallest pipe: full after a few lines
    setLogOutput(pipeFds[1]);
    setLogQueueLimit(16);
    const std::uint64_t droppedBefore = logDropped();

    // Nobody reads the pipe yet: the writer stalls on it after a few lines, the
    // queue fills, and the rest is dropped. Every call returns.
    constexpr int kLines = 2000;
    const std::string filler(500, 'y');
    for (int i = 0; i < kLines; ++i)
        log("line %d %s", i, filler.c_str());
    const std::uint64_t dropped = logDropped() - droppedBefore;
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, static_cast<std::uint64_t>(kLines));

    std::string out;
    std::thread reader([&] {
        char buf[8192];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(flushLog(std::chrono::seconds(20)));
    setLogOutput(STDOUT_FILENO);
    ::close(pipeFds[1]);
    reader.join();
    ::close(pipeFds[0]);

    // What was not dropped arrived whole, and the drop was reported with its count.
    const std::regex shape("line [0-9]+ y{500}");
    const std::regex notice("log: ([0-9]+) lines dropped \\(the output could not keep up\\)");
    std::uint64_t written = 0, reported = 0;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = out.substr(at, nl - at);
        std::smatch m;
        if (std::regex_match(line, m, notice))
            reported += std::stoull(m[1]);
        else if (std::regex_match(line, shape))
            ++written;
        else
            ADD_FAILURE() << line.substr(0, 120);
    }
    EXPECT_EQ(at, out.size()); // nothing after the last newline
    EXPECT_EQ(reported, dropped);
    EXPECT_EQ(written + dropped, static_cast<std::uint64_t>(kLines));
}
