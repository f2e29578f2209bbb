// burrowctl watch, the room client's own command-line tool, through a whole match
// against the server: it joins, names itself, starts alone (bots fill the room),
// sees the players and items arrive and the state change, and is let go when the
// room closes after the match.
#include "server/Server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace server;

TEST(Watch, BurrowctlPlaysAMatchAgainstBots)
{
    MapSet maps = loadMaps("maps");
    ServerOptions o;
    o.port = 0;
    o.quiet = true;
    o.room.matchSeconds = 2;
    o.room.lionCountdown = 1;
    o.room.rematchSeconds = 1;
    Server srv(o, maps);
    std::thread t([&] { srv.run(); });

    const char* bin = std::getenv("BURROW_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string cmd = std::string(bin) + "/burrowctl watch ws://127.0.0.1:" + std::to_string(srv.port()) +
                      " --create state_handler --name Ann --send '{\"start_game\": 1}' --seconds 20 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[1024];
    while (fgets(line, sizeof line, p))
        out += line;
    int status = pclose(p);
    srv.stop();
    t.join();

    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("joined ", 0), 0u) << out;
    for (const char* expected :
         {"players onAdd ", "players onAdd bot", "mushrooms onAdd m", "startGame", "gameOver", "\nleft\n"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}
