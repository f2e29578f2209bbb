// burrowrun-server's options, and the binary's start and SIGTERM stop.
#include "server/CommandLine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace server;

TEST(CommandLine, DefaultsAndOptions)
{
    CommandLine d = parseCommandLine({}, "/maps");
    EXPECT_EQ(d.server.bind, "127.0.0.1");
    EXPECT_EQ(d.server.port, 2568);
    EXPECT_EQ(d.server.room.matchSeconds, 90);
    EXPECT_EQ(d.server.room.lionCountdown, 5);
    EXPECT_EQ(d.server.patchRateHz, 20);
    EXPECT_TRUE(d.server.room.bots);
    EXPECT_EQ(d.mapsDir, "/maps");

    CommandLine c =
        parseCommandLine({"--bind", "0.0.0.0", "--port", "9000", "--match-seconds", "30", "--lion-countdown", "3",
                          "--patch-rate", "10", "--bots", "off", "--seed", "99", "--maps", "m"},
                         "/maps");
    EXPECT_EQ(c.server.bind, "0.0.0.0");
    EXPECT_EQ(c.server.port, 9000);
    EXPECT_EQ(c.server.room.matchSeconds, 30);
    EXPECT_EQ(c.server.room.lionCountdown, 3);
    EXPECT_EQ(c.server.patchRateHz, 10);
    EXPECT_FALSE(c.server.room.bots);
    EXPECT_EQ(c.server.room.seed, 99u);
    EXPECT_EQ(c.mapsDir, "m");
    EXPECT_TRUE(parseCommandLine({"--help"}, "").help);

    // The caps are strict unless lifted on purpose.
    EXPECT_EQ(d.server.limits.maxConnectionsPerAddress, Limits{}.maxConnectionsPerAddress);
    CommandLine l = parseCommandLine({"--max-connections", "500", "--max-rooms", "50", "--address-limits", "off"}, "");
    EXPECT_EQ(l.server.limits.maxConnections, 500);
    EXPECT_EQ(l.server.limits.maxRooms, 50);
    EXPECT_GT(l.server.limits.maxConnectionsPerAddress, 100000);
    EXPECT_GT(l.server.limits.maxRoomsPerAddress, 100000);
    EXPECT_EQ(parseCommandLine({"--address-limits", "on"}, "").server.limits.maxRoomsPerAddress,
              Limits{}.maxRoomsPerAddress);

    for (auto bad : std::vector<std::vector<std::string>>{{"--port"},
                                                          {"--port", "70000"},
                                                          {"--port", "12x"},
                                                          {"--bots", "maybe"},
                                                          {"--frob", "1"},
                                                          {"--match-seconds", "0"},
                                                          {"--address-limits", "maybe"},
                                                          {"--max-rooms", "0"}})
        EXPECT_THROW(parseCommandLine(bad, ""), UsageError) << bad[0];
}

// The totals the command line leaves open follow the descriptors and the loops; the
// ones it sets stay (connections never past the descriptors).
TEST(CommandLine, TotalsFollowTheMachine)
{
    struct Case {
        int maxConnections, maxRooms, descriptors, threads;
        int connections, rooms;
    };
    for (const Case k : {
             Case{0, 0, 20000, 15, 19936, 19936}, // the descriptors bound a many-core machine
             Case{0, 0, 1 << 20, 1, Limits::kConnectionsPerLoop, Limits::kConnectionsPerLoop / 5}, // one loop
             Case{0, 0, 1 << 20, 4, 4 * Limits::kConnectionsPerLoop, 4 * Limits::kConnectionsPerLoop / 5},
             Case{500, 0, 20000, 4, 500, 500},     // no more rooms than connections
             Case{50000, 70, 20000, 4, 19936, 70}, // set, but no more connections than descriptors
         }) {
        Limits l;
        l.maxConnections = k.maxConnections;
        l.maxRooms = k.maxRooms;
        const Limits m = l.forMachine(k.descriptors, k.threads, 5);
        EXPECT_EQ(m.maxConnections, k.connections) << k.descriptors << " descriptors, " << k.threads << " threads";
        EXPECT_EQ(m.maxRooms, k.rooms) << k.descriptors << " descriptors, " << k.threads << " threads";
    }
}

TEST(ServerBinary, StartsAndStopsCleanlyOnSigterm)
{
    const char* bin = std::getenv("BURROW_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string path = std::string(bin) + "/burrowrun-server";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(path.c_str(), path.c_str(), "--port", "0", "--maps", "maps", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_NE(std::string(line).find("listening on 127.0.0.1:"), std::string::npos) << line;
    kill(pid, SIGTERM);
    std::string rest;
    while (fgets(line, sizeof line, f))
        rest += line;
    fclose(f);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(rest.find("stopped"), std::string::npos);

    // A missing maps folder is reported and the server does not start.
    std::string cmd = path + " --port 0 --maps /nonexistent 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string msg;
    while (fgets(line, sizeof line, p))
        msg += line;
    EXPECT_NE(pclose(p), 0);
    EXPECT_NE(msg.find("cannot open"), std::string::npos) << msg;
}
