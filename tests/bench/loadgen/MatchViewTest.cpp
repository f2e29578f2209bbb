// The load's view of a room, fed with the server's own state encoding: when a
// match runs, ends and reopens, and how its players steer (hunters at the nearest
// animal, everyone else wandering).
#include "bench/loadgen/MatchView.h"
#include "server/room/StateEncoder.h"
#include "server/room/StateRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Room {
    server::StateRecord state;
    loadgen::MatchView view;
    bool sentFull = false;

    server::PlayerRecord& add(const std::string& id, float cha, float x, float y)
    {
        server::PlayerRecord& p = state.players.add(id);
        p.set_sessionId(id);
        p.set_cha(cha);
        p.set_x(x);
        p.set_y(y);
        return p;
    }
    // The full state once, then patches, as a room's socket gets them.
    void send()
    {
        const std::string bytes = sentFull ? server::encodePatch(state) : server::encodeFull(state);
        sentFull = true;
        server::commit(state);
        std::string why;
        ASSERT_TRUE(view.apply(bytes, &why)) << why;
    }
};

bool same(loadgen::Steer a, loadgen::Steer b) { return a.dx == b.dx && a.dy == b.dy; }

TEST(LoadgenMatchView, FollowsTheMatchThroughItsEndAndReopening)
{
    Room r;
    r.add("a", 1, 100, 100);
    r.add("b", 4, 900, 900);
    r.send();
    EXPECT_TRUE(r.view.waiting());
    EXPECT_EQ(r.view.present(), 2);
    r.state.set_startGame(true);
    r.send();
    EXPECT_TRUE(r.view.running());
    r.state.players.find("a")->set_isLionHelper(true);
    r.state.set_gameOver(true);
    r.send();
    EXPECT_TRUE(r.view.over());
    EXPECT_FALSE(r.view.running());
    EXPECT_EQ(r.view.caught(), 1);
    // Reopened for another match: the players come back one by one.
    r.state.set_startGame(false);
    r.state.set_gameOver(false);
    r.state.players.remove("a");
    r.send();
    EXPECT_TRUE(r.view.waiting());
    EXPECT_EQ(r.view.present(), 1);
}

TEST(LoadgenMatchView, HuntersChaseTheNearestAnimal)
{
    Room r;
    r.add("lion", 4, 1000, 1000);
    r.add("near", 1, 800, 1300); // up and to the left of the lion, within reach
    r.add("far", 2, 100, 2200);
    r.add("gone", 3, 1010, 1005).set_disconnect(true); // never chased
    r.state.set_startGame(true);
    r.send();
    const loadgen::Steer wander{0.2f, 0.0f};
    EXPECT_TRUE(same(r.view.steer("lion", wander), {-0.2f, 0.2f}));
    EXPECT_TRUE(same(r.view.steer("near", wander), wander));
    EXPECT_TRUE(same(r.view.steer("far", wander), wander));
    EXPECT_TRUE(same(r.view.steer("nobody", wander), wander));
    // Caught: a helper hunts the animal left.
    r.state.players.find("near")->set_isLionHelper(true);
    r.send();
    EXPECT_TRUE(same(r.view.steer("near", wander), {-0.2f, 0.2f})); // at "far"
}

} // namespace
