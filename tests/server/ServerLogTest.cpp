// The server's log lines: time, level and node on each, the text and JSON forms,
// players' addresses hashed unless asked otherwise, and lines of two threads that
// never splice.
#include "server/ServerLog.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace server;

namespace {

// 2026-12-31T18:40:01.123Z
constexpr long long kMillis = 1798742401123LL;

struct Settings {
    explicit Settings(ServerLogSettings s) { setServerLogSettings(s); }
    ~Settings() { setServerLogSettings({}); }
};

} // namespace

TEST(ServerLog, LinesCarryTimeLevelAndNodeAsTextOrJson)
{
    {
        Settings text({false, false, "node1"});
        EXPECT_EQ(formatLogLine(LogLevel::Info, "room ABCDEF created", kMillis),
                  "2026-12-31T18:40:01.123Z info node1 room ABCDEF created\n");
        EXPECT_EQ(formatLogLine(LogLevel::Warning, "two\nlines", kMillis),
                  "2026-12-31T18:40:01.123Z warning node1 two\\nlines\n");
    }
    Settings json({true, false, "node2"});
    const std::string line = formatLogLine(LogLevel::Error, "bad \"name\"\n", kMillis);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["time"], "2026-12-31T18:40:01.123Z");
    EXPECT_EQ(j["level"], "error");
    EXPECT_EQ(j["node"], "node2");
    EXPECT_EQ(j["msg"], "bad \"name\"\n");
}

TEST(ServerLog, AddressesAreHashedUnlessAskedFor)
{
    const std::string a = logAddress("203.0.113.7"), b = logAddress("203.0.113.8");
    EXPECT_TRUE(std::regex_match(a, std::regex("addr-[0-9a-f]{12}"))) << a;
    EXPECT_EQ(a, logAddress("203.0.113.7"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find("203.0.113"), std::string::npos);
    Settings plain({false, true, "n"});
    EXPECT_EQ(logAddress("203.0.113.7"), "203.0.113.7");
}

TEST(ServerLog, LinesOfTwoThreadsNeverSplice)
{
    char path[] = "/tmp/burrow-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    {
        Settings json({true, false, "node1"});
        const std::string filler(300, 'x'); // long lines split easily when written in pieces
        auto writer = [&](int who) {
            for (int i = 0; i < 2000; ++i)
                serverLog("thread %d line %d %s", who, i, filler.c_str());
        };
        std::thread t1(writer, 1), t2(writer, 2);
        t1.join();
        t2.join();
    }
    EXPECT_TRUE(engine::flushLog());
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    std::ifstream in(path);
    std::set<std::string> seen;
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << line.substr(0, 120);
        seen.insert(j["msg"].get<std::string>().substr(0, 20));
    }
    std::remove(path);
    EXPECT_EQ(lines, 4000);
    EXPECT_EQ(seen.size(), 4000u);
}
