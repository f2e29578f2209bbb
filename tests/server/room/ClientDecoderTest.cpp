// The server's encoding read by the client's own decoder: field tables agree, and a
// client fed the full state and then the patches (or a late full state) holds
// exactly the server's state.
#include "net/SchemaSerializer.h"
#include "schema/State.h"
#include "server/room/StateEncoder.h"
#include "server/room/WireWriter.h"
#include "tests/server/RandomChanges.h"

#include <gtest/gtest.h>

using namespace server;

namespace {

template <class Table>
void expectTables(netsync::schema::Schema& client, const Table& server, const char* what)
{
    EXPECT_EQ(client.fieldNames.size(), server.size()) << what;
    for (const FieldSpec& f : server) {
        EXPECT_EQ(client.fieldNames.at(f.index), f.name) << what;
        EXPECT_EQ(client.fieldTypes.at(f.index), f.type) << what;
    }
}

::testing::AssertionResult same(State& c, const StateRecord& s)
{
    auto fail = [](const std::string& m) { return ::testing::AssertionFailure() << m; };
    if (c.countdownTime != s.countdownTime() || c.lionCatchCountdownTime != s.lionCatchCountdownTime() ||
        c.gameOver != s.gameOver() || c.startGame != s.startGame() || c.isPrivate != s.isPrivate() ||
        c.mapType != s.mapType() || c.startCountdown != s.startCountdown())
        return fail("room fields differ");
    if (c.players->items.size() != s.players.size())
        return fail("player count differs");
    std::size_t i = 0;
    for (auto& [key, p] : c.players->items) {
        const auto& e = s.players.entries()[i++];
        const PlayerRecord& q = *e.record;
        if (key != e.key)
            return fail("player order differs at " + key);
        if (p->x != q.x() || p->y != q.y() || p->cha != q.cha() || p->name != wire::cutUtf8(q.name(), 31) ||
            p->isLionHelper != q.isLionHelper() || p->isWin != q.isWin() || p->idx != q.idx() ||
            p->disconnect != q.disconnect() || p->sessionId != q.sessionId() || p->havePill != q.havePill() ||
            p->usingPill != q.usingPill())
            return fail("player " + key + " differs");
    }
    if (c.mushrooms->items.size() != s.mushrooms.size())
        return fail("item count differs");
    i = 0;
    for (auto& [key, m] : c.mushrooms->items) {
        const auto& e = s.mushrooms.entries()[i++];
        if (key != e.key || m->x != e.record->x() || m->y != e.record->y() || m->type != e.record->type() ||
            m->isEat != e.record->isEat())
            return fail("item " + key + " differs");
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ClientDecoder, FieldTablesAgree)
{
    State state;
    Player player;
    Mushroom mushroom;
    expectTables(state, StateRecord::kFields, "State");
    expectTables(player, PlayerRecord::kFields, "Player");
    expectTables(mushroom, MushroomRecord::kFields, "Mushroom");
}

TEST(ClientDecoder, FullStatesAndPatchesReproduceTheServerState)
{
    std::mt19937 rng(99);
    for (int run = 0; run < 30; ++run) {
        StateRecord s;
        SchemaSerializer<State> follower;
        int nextKey = 0;
        for (int round = 0; round < 50; ++round) {
            randomChanges(s, rng, nextKey);
            std::string bytes = round == 0 ? encodeFull(s) : encodePatch(s);
            if (round == 0)
                follower.setState(bytes.data(), static_cast<int>(bytes.size()));
            else
                follower.patch(bytes.data(), static_cast<int>(bytes.size()));
            commit(s);
            ASSERT_TRUE(same(*follower.getState(), s)) << "run " << run << " round " << round;
            SchemaSerializer<State> late;
            std::string full = encodeFull(s);
            late.setState(full.data(), static_cast<int>(full.size()));
            ASSERT_TRUE(same(*late.getState(), s)) << "late joiner, run " << run << " round " << round;
        }
    }
}
