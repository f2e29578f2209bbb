// A school class behind one address, with the server's default limits: 16 groups of
// four (the owner makes a private room, three friends join it by id) and 24 more
// players who ask for public rooms, every one of them from the same address. All
// 88 are seated, the groups play together, and the public players fill rooms of
// five instead of spreading out.
#include "tests/server/ServerThread.h"
#include "tests/server/TestClient.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace server;
using namespace testclient;
using testserver::ServerThread;

namespace {

bool joined(Player& p)
{
    std::string f = p.frame();
    return f.size() == 2 && f[0] == 10;
}

} // namespace

TEST(SharedAddress, AClassBehindOneAddressIsSeated)
{
    RoomSettings room;
    room.bots = false;
    ServerThread srv(room, ServerOptions{});
    const std::string school = "127.0.40.1";
    std::vector<std::unique_ptr<Player>> players;
    auto seat = [&](const std::string& method, const std::string& name, const std::string& body) -> Player* {
        players.push_back(std::make_unique<Player>(srv.port(), school));
        Player& p = *players.back();
        HttpResult r = p.matchmake(method, name, body);
        EXPECT_EQ(r.status, 200) << method << " #" << players.size() << ": " << r.body;
        if (r.status != 200)
            return nullptr;
        p.connect();
        EXPECT_TRUE(joined(p)) << players.size();
        return &p;
    };
    int seated = 0;
    std::vector<Player*> owners;
    for (int g = 0; g < 16; ++g) {
        Player* owner = seat("create", "state_handler", R"(["private"])");
        if (!owner)
            continue;
        ++seated;
        owners.push_back(owner);
        for (int f = 0; f < 3; ++f) {
            Player* friendOf = seat("joinById", owner->roomId, "{}");
            if (!friendOf)
                continue;
            ++seated;
            EXPECT_EQ(friendOf->roomId, owner->roomId);
        }
    }
    std::map<std::string, int> publicRooms;
    for (int i = 0; i < 24; ++i)
        if (Player* p = seat("joinOrCreate", "state_handler", "{}")) {
            ++seated;
            ++publicRooms[p->roomId];
        }
    EXPECT_EQ(seated, 88);
    EXPECT_EQ(publicRooms.size(), 5u);
    // The groups' matches start.
    for (Player* owner : owners) {
        owner->sendRaw(floatMap("start_game", 1));
        EXPECT_TRUE(owner->readUntil([&] {
            auto it = owner->state.root.find("startGame");
            return it != owner->state.root.end() && std::get_if<bool>(&it->second) && std::get<bool>(it->second);
        })) << owner->roomId;
    }
}
