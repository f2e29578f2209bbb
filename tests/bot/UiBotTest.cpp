// The bot on the real scenes against the scripted peer: what it types and taps comes
// out as the requests and messages a person's input would send.
#include "tests/app/GameHarness.h"

#include "bot/UiBot.h"
#include "engine/ui/Director.h"
#include "engine/ui/Scheduler.h"
#include "engine/ui/Store.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/menus/Home.h"

#include <gtest/gtest.h>

using namespace statebytes;
using namespace std::chrono_literals;
using burrow::bot::BotOptions;
using burrow::bot::UiBot;

namespace {

// Frames are compared as text, so these need the same lower case and single spaces as nextFrameHex
// returns.
const char* kRight = "92 0d 81 a1 78 ca 3e 4c cc cd";
const char* kUp = "92 0d 81 a1 79 ca 3e 4c cc cd";
const char* kStart = "92 0d 81 aa 73 74 61 72 74 5f 67 61 6d 65 ca 3f 80 00 00";

// A bot run by the session's director for the lifetime of this object.
class BotOnStage {
public:
    explicit BotOnStage(BotOptions options) : bot_(std::move(options), *engine::Director::getInstance())
    {
        // The callback holds this, so the object has to stay where it was built for as long as it
        // is scheduled.
        id_ = engine::Director::getInstance()->getScheduler()->schedule([this](float dt) { bot_.frame(dt); }, 0);
    }
    // Unscheduling runs before the members are destroyed, so no later frame can reach a bot that
    // is gone.
    ~BotOnStage() { engine::Director::getInstance()->getScheduler()->unschedule(id_); }
    UiBot& bot() { return bot_; }

private:
    UiBot bot_;
    engine::Scheduler::Id id_ = 0;
};

BotOptions named(const std::string& name)
{
    BotOptions o;
    o.enabled = true;
    o.name = name;
    return o;
}

// The first frame the peer gets that is not the name message.
std::string nextMove(GameHarness& h)
{
    // Name messages are skipped however many there are. An empty string also ends the loop, so a
    // bot that sends nothing fails the caller's comparison and does not hang the test.
    for (;;) {
        const std::string hex = h.nextFrameHex();
        if (hex.empty() || hex.find("a4 6e 61 6d 65") == std::string::npos)
            return hex;
    }
}

// Returns void because ASSERT_TRUE can only be used in such a function. The own player must carry
// the session id "s1" that the join uses, and the state is sent before the scene is created.
void openGame(GameHarness& h, const Record& own, const Record& other)
{
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    Record state;
    state.map(S::players, {entry("a", own), entry("b", other)})
        .num(S::mapType, 0)
        .num(S::lionCatchCountdownTime, -1)
        .num(S::countdownTime, 60);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
}

} // namespace

TEST(UiBotTest, PreyDragsAwayFromTheLion)
{
    GameHarness h;
    // The lion stands 300 to the left at the same height, so straight right leads away from it.
    openGame(h, player(3, 0, "Ann", "s1", 700, 1100), player(4, 1, "Leo", "s2", 400, 1100));
    BotOnStage bot(named("Ann"));
    EXPECT_EQ(nextMove(h), kRight);
}

TEST(UiBotTest, LionDragsTowardThePrey)
{
    GameHarness h;
    // The prey has the same x and a y larger by 600, so the way to it is straight up.
    openGame(h, player(4, 0, "Leo", "s1", 700, 1100), player(5, 1, "Rab", "s2", 700, 1700));
    BotOnStage bot(named("Leo"));
    EXPECT_EQ(nextMove(h), kUp);
}

TEST(UiBotTest, OwnerStartsOnceSomeoneHasJoined)
{
    GameHarness h;
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    Record state;
    state.map(S::players, {entry("a", player(3, 0, "Ann", "s1"))});
    h.sendState(state);
    h.session().run(GameRoom::createScene());
    BotOptions o = named("Ann");
    o.aloneSeconds = 600;
    BotOnStage bot(o);
    h.session().frames(120);
    // No frame of any kind may arrive here, not only no start message.
    EXPECT_FALSE(h.nextFrame(100ms)) << "started alone";

    Record guest;
    guest.map(S::players, {entry("b", player(1, 1, "Bob", "s2"))});
    h.sendPatch(guest);
    // Read without nextMove, so the start message has to be the very next frame.
    EXPECT_EQ(h.nextFrameHex(), kStart);
}

TEST(UiBotTest, TypesItsNameAndJoinsAPublicRoomThroughTheMenus)
{
    GameHarness h;
    engine::Store::getInstance()->setStringForKey("name", "Someone Else");
    h.session().run(Home::createScene());
    BotOnStage bot(named("Robo"));
    // Two menu scenes drawn at full size before the request: slow under the sanitizers
    // on a busy machine, so the wait is a hang guard well above that, not a speed check.
    const auto request = h.nextRequest(40s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target, "/matchmake/joinOrCreate/state_handler");
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", ""), "Robo");
    EXPECT_EQ(h.session().sceneName(), "JoinGame");
}
