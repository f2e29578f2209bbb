// The game scene against the scripted peer: steering, clock, countdown, players,
// items, the end of the match, settings and the rejoin.
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"

#include "app/GameApplication.h"
#include "engine/core/Log.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Director.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/match/MushroomSprite.h"
#include "scenes/match/PlayerRegistry.h"
#include "schema/State.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace statebytes;
using namespace std::chrono_literals;

namespace {

// Joins as s1, sends a state with the own fox at (700, 1000) and a guest, and opens the
// game scene.
HelloWorld* openGame(GameHarness& h, int mapType, const std::string& sessionId = "s1")
{
    if (!h.joinDirect("r1", sessionId))
        return nullptr;
    Record state;
    state
        .map(S::players,
             {entry("a", player(3, 0, "Ann", "s1", 700, 1000)), entry("b", player(1, 1, "Bob", "s2", 200, 300))})
        .num(S::mapType, static_cast<float>(mapType))
        .num(S::lionCatchCountdownTime, -1);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    return dynamic_cast<HelloWorld*>(h.session().scene());
}

// Builds a patch that names just the changed fields of one player; the others keep their values.
// Sending x = 812 for an animal at (700, 1000) therefore puts it at (812, 1000).
Record playerPatch(const std::string& key, const Record& fields)
{
    Record patch;
    patch.map(S::players, {entry(key, fields)});
    return patch;
}

// Expected steering frames in the form toHex gives. They are compared as whole strings, so a
// change anywhere in the message shows up as a failed drag.
const char* kLeft = "92 0d 81 a1 78 ca be 4c cc cd";
const char* kRight = "92 0d 81 a1 78 ca 3e 4c cc cd";
const char* kUp = "92 0d 81 a1 79 ca 3e 4c cc cd";
const char* kDown = "92 0d 81 a1 79 ca be 4c cc cd";
const char* kRightUp = "92 0d 82 a1 78 ca 3e 4c cc cd a1 79 ca 3e 4c cc cd";
const char* kLeftDown = "92 0d 82 a1 78 ca be 4c cc cd a1 79 ca be 4c cc cd";

struct Drag {
    // Positive dy is upwards: a drag of (0, 11) is expected to steer up.
    float dx, dy;         // where the finger moves, relative to where it went down
    const char* expected; // "" for nothing sent
};

// Plays each drag as press, one move and release from (600, 900), then takes a single frame. A
// surplus frame would be read as the answer to the next drag and fail there.
void checkDrags(GameHarness& h, const std::vector<Drag>& drags)
{
    auto& s = h.session();
    for (const auto& d : drags) {
        s.down(600, 900);
        s.move(600 + d.dx, 900 + d.dy);
        s.up(600 + d.dx, 900 + d.dy);
        // Silence can be shown only by waiting, so that wait is kept to 150 ms. A frame that is
        // expected ends its wait on arrival, so the 5 s limit costs nothing in a passing run.
        const std::string got = h.nextFrameHex(std::string(d.expected).empty() ? 150ms : 5000ms);
        EXPECT_EQ(got, d.expected) << "drag " << d.dx << ", " << d.dy;
    }
}

} // namespace

TEST(GameSceneTest, MazeSteersInFourDirectionsWithTiesToTheVertical)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    EXPECT_FALSE(game->diagonalMoves);
    EXPECT_NE(probe::spriteWithImage(game, "images/bg-maze.jpg"), nullptr);
    checkDrags(h, {
                      {-11, 0, kLeft},
                      {-10, 0, kLeft}, // ten units are enough
                      {-9, 0, ""},
                      {11, 0, kRight},
                      {0, 11, kUp},
                      {0, -11, kDown},
                      {-30, -30, kDown}, // tie: vertical
                      {-31, -30, kLeft},
                      {30, 30, kUp},
                      {31, 30, kRight},
                      {-30, 30, kUp},
                      {30, -31, kDown},
                  });
    // The straight arrows sit around the last touch; the lit one is opaque.
    EXPECT_EQ(game->arrowLeft->getPosition(), engine::Vec2(450, 900));
    EXPECT_EQ(game->arrowDown->getOpacity(), 255);
    EXPECT_EQ(game->arrowLeft->getOpacity(), 127);
    // Diagonal arrows exist but stay unplaced.
    EXPECT_EQ(game->arrowUpLeft->getPosition(), engine::Vec2(0, 0));
}

TEST(GameSceneTest, OpenMapsSteerInEightDirectionsFromTenUnitsOn)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 2);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->diagonalMoves);
    EXPECT_NE(probe::spriteWithImage(game, "images/bg/bg02.jpg"), nullptr);
    checkDrags(h, {
                      {101, 101, kRightUp},
                      {101, 50, kRight}, // the smaller side under half the larger: straight
                      {60, 60, kRightUp},
                      {-60, 0, kLeft},
                      {10, 10, kRightUp},
                      {-10, 0, kLeft},
                      {0, 9, ""},
                      {80, 12, kRight}, // an 80-unit drag with a little wobble
                      {-101, -101, kLeftDown},
                      {0, -101, kDown},
                  });
    EXPECT_EQ(game->arrowUpRight->getPosition(), engine::Vec2(750, 1050));
    EXPECT_EQ(game->arrowDown->getOpacity(), 255);
    EXPECT_EQ(game->arrowDownLeft->getOpacity(), 127);
}

TEST(GameSceneTest, EachDragMeasuresFromItsOwnStartAndNothingGoesWithoutAnOwnAnimal)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0, "s7"); // no own player in the state
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->ownAnimal, nullptr);
    auto& s = h.session();
    s.down(600, 900);
    s.move(500, 900);
    s.up(500, 900);
    EXPECT_FALSE(h.nextFrame(150ms));
    // An arrow still at the origin shows that the touch was ignored altogether, not merely that
    // its message was held back.
    EXPECT_EQ(game->arrowLeft->getPosition(), engine::Vec2(0, 0));
}

TEST(GameSceneTest, ClockTextsFollowTheState)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->timeLabel->getString(), "00:00");
    for (auto [seconds, text] :
         std::vector<std::pair<float, std::string>>{{125, "02:05"}, {59, "00:59"}, {3725, "02:05"}, {9.5f, "00:09"}}) {
        Record patch;
        patch.num(S::countdownTime, seconds);
        h.sendPatch(patch);
        EXPECT_EQ(game->timeLabel->getString(), text) << seconds;
    }
}

TEST(GameSceneTest, LionCountdownCountsInItsCaptionThenHidesIt)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    for (int n = 3; n >= 1; --n) {
        Record patch;
        patch.num(S::lionCatchCountdownTime, static_cast<float>(n));
        h.sendPatch(patch);
        EXPECT_EQ(game->lionLabel->getString(), "The lion hunts in " + std::to_string(n));
        EXPECT_EQ(game->lionLabel->getOpacity(), 255);
        ASSERT_NE(game->lionPlate, nullptr);
        EXPECT_EQ(game->lionPlate->getOpacity(), 255);
        // The plate behind the words is wide enough for them.
        EXPECT_GE(game->lionPlate->getBoundingBox().size.width, game->lionLabel->getContentSize().width);
    }
    Record zero;
    zero.num(S::lionCatchCountdownTime, 0);
    h.sendPatch(zero);
    EXPECT_EQ(game->lionLabel->getOpacity(), 0);
    EXPECT_EQ(game->lionPlate->getOpacity(), 0);
}

TEST(GameSceneTest, AnimalsGlideToReportedPositionsWhileRecordsAndLogsFollowAtOnce)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    AnimalSprite* own = game->animalSprites[0];
    std::vector<std::string> logged;
    engine::setLogLevel(engine::LogLevel::Debug); // the move lines are debug lines
    engine::setLogSink([&](const std::string& line) { logged.push_back(line); });

    // A walking step: the record and the log line at once, the drawn animal a few
    // frames later, through the points in between.
    Record step;
    step.num(P::x, 714);
    h.sendPatch(playerPatch("a", step));
    EXPECT_EQ(game->ownPlayer->x, 714);
    EXPECT_LT(own->getPositionX(), 714);
    std::set<float> seen;
    h.pumpUntil(
        [&] {
            seen.insert(own->getPositionX());
            return own->getPositionX() == 714;
        },
        2s);
    EXPECT_EQ(own->getPosition(), engine::Vec2(714, 1000));
    EXPECT_GE(seen.size(), 3u); // drawn in steps, not in one jump
    for (float x : seen)
        EXPECT_TRUE(x >= 700 && x <= 714) << x;

    // A jump beyond the catch distance (a respawn) is drawn at once.
    Record jump;
    jump.num(P::x, 300);
    jump.num(P::y, 600);
    h.sendPatch(playerPatch("a", jump));
    EXPECT_EQ(own->getPosition(), engine::Vec2(300, 600));
    engine::setLogSink(nullptr);
    engine::setLogLevel(engine::LogLevel::Info);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Moving X:714.000000"), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Moving X:300.000000"), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Moving Y:600.000000"), 1);
}

TEST(GameSceneTest, PlayersMoveUsePillsTurnHelpersAndVanishWhenRemoved)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(game->animalSprites.size(), 2u);
    AnimalSprite* own = game->animalSprites[0];
    AnimalSprite* bob = game->animalSprites[1];
    EXPECT_EQ(game->ownAnimal, own);
    EXPECT_EQ(own->getPosition(), engine::Vec2(700, 1000));
    EXPECT_NE(probe::labelsWithText(game, "Bob").size(), 0u);
    EXPECT_EQ(probe::labelsWithText(game, "Bob")[0]->getPosition(), engine::Vec2(720 + 400 - 170, 350));

    Record moveX;
    // A move of 112 units counts as a jump, not a walking step, which is why the position can be
    // checked without pumping more frames.
    moveX.num(P::x, 812);
    h.sendPatch(playerPatch("a", moveX));
    EXPECT_EQ(own->getPosition(), engine::Vec2(812, 1000));

    // Another player's pill offer does not show the button; the own one does.
    Record pill;
    pill.flag(P::havePill, true);
    // Bob's offer goes first, while the button is still hidden; after the own offer a wrongly lit
    // button could not be told from a right one.
    h.sendPatch(playerPatch("b", pill));
    EXPECT_EQ(game->pillButton->getOpacity(), 0);
    EXPECT_FALSE(game->pillButton->isEnabled());
    h.sendPatch(playerPatch("a", pill));
    EXPECT_EQ(game->pillButton->getOpacity(), 255);
    EXPECT_TRUE(game->pillButton->isEnabled());
    h.session().tap(320, 640);
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a8 75 73 65 5f 70 69 6c 6c ca 3e 4c cc cd");
    // The offer is withdrawn by a patch from the server, and the button must then be both
    // invisible and disabled; opacity alone would leave it open to taps.
    Record noPill;
    noPill.flag(P::havePill, false);
    h.sendPatch(playerPatch("a", noPill));
    EXPECT_EQ(game->pillButton->getOpacity(), 0);
    EXPECT_FALSE(game->pillButton->isEnabled());

    // The name ends in an underscore because using is a C++ keyword.
    Record using_;
    using_.flag(P::usingPill, true);
    h.sendPatch(playerPatch("b", using_));
    EXPECT_EQ(bob->getOpacity(), 127);

    Record helper;
    helper.flag(P::isLionHelper, true);
    h.sendPatch(playerPatch("a", helper));
    EXPECT_EQ(own->getTextureFile(), "images/animal-fox-lion.png");
    // Becoming a helper swaps the picture on the same sprite, so the animal must not lose its
    // place.
    EXPECT_EQ(own->getPosition(), engine::Vec2(812, 1000));

    // The registry lives outside the scene. Checking it before and after the removal shows that
    // the entry goes as well as the sprite.
    ASSERT_EQ(players.count("b"), 1u);
    Record gone;
    gone.map(S::players, {removal("b")});
    h.sendPatch(gone);
    EXPECT_EQ(bob->getParent(), nullptr);
    EXPECT_EQ(players.count("b"), 0u);
}

TEST(GameSceneTest, ItemsAppearHideWhenEatenAndStayWhenRemovedUneaten)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 1);
    ASSERT_NE(game, nullptr);
    Record add;
    add.map(S::mushrooms,
            {entry("m1", mushroom(3, 400, 500)), entry("m2", mushroom(4, 600, 700)), entry("m3", mushroom(9, 1, 1))});
    h.sendPatch(add);
    ASSERT_EQ(game->mushroomSprites.size(), 2u); // type 9 has no picture
    MushroomSprite* slow = game->mushroomSprites[0];
    MushroomSprite* pill = game->mushroomSprites[1];
    EXPECT_EQ(slow->getTextureFile(), "images/mushroom-slow.png");
    EXPECT_EQ(slow->getPosition(), engine::Vec2(400, 500));

    Record eat;
    Record eaten;
    eaten.flag(M::isEat, true);
    eat.map(S::mushrooms, {entry("m1", eaten)});
    h.sendPatch(eat);
    EXPECT_EQ(slow->getOpacity(), 0);

    Record remove;
    remove.map(S::mushrooms, {removal("m1"), removal("m2")});
    h.sendPatch(remove);
    EXPECT_TRUE(game->mushroomSprites.empty());
    EXPECT_EQ(pill->getParent(), game); // uneaten: still where it was
    EXPECT_EQ(pill->getOpacity(), 255);
}

TEST(GameSceneTest, GameOverStoresTheResultAndOpensTheGameOverScreenOnceWithTheRoomKept)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    ConfigUtil::isWin = false;
    Record win;
    win.flag(P::isWin, true);
    Record over = playerPatch("a", win);
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    EXPECT_TRUE(ConfigUtil::isWin);
    Record again;
    again.flag(S::gameOver, true);
    h.sendPatch(again);
    ASSERT_TRUE(h.waitScene("GameOver"));
    // The room stays joined for "Play again": nothing is sent until the player chooses.
    EXPECT_FALSE(h.nextFrame(150ms));
    EXPECT_NE(probe::spriteWithImage(h.session().scene(), "images/txt-win.png"), nullptr);
    // Nothing reaches the destroyed game scene.
    h.sendPatch(playerPatch("a", win));
    // HOME leaves the room, once.
    h.session().advance(2.1f);
    h.session().tap(720 - 290, 782);
    EXPECT_EQ(h.nextFrameHex(), "91 0c");
    ASSERT_TRUE(h.waitScene("Home"));
    EXPECT_FALSE(h.nextFrame(150ms));
}

TEST(GameSceneTest, PlayAgainReturnsToTheSameRoomsWaitingRoomOnceTheServerReopensIt)
{
    GameHarness h;
    ASSERT_NE(openGame(h, 0), nullptr);
    Room<State>* room = ConfigUtil::room;
    Record over;
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    ASSERT_TRUE(h.waitScene("GameOver"));
    auto* gameOver = dynamic_cast<GameOver*>(h.session().scene());
    ASSERT_NE(gameOver, nullptr);
    h.session().advance(2.1f);
    ASSERT_NE(gameOver->playAgainButton, nullptr);
    h.session().tap(720 + 290, 782);
    // {"play_again": 1.0}
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 aa 70 6c 61 79 5f 61 67 61 69 6e ca 3f 80 00 00");
    EXPECT_EQ(gameOver->playAgainButton, nullptr);
    EXPECT_EQ(h.session().scene(), gameOver); // the room is not open again yet

    Record reopened;
    reopened.flag(S::gameOver, false).flag(S::startGame, false);
    h.sendPatch(reopened);
    ASSERT_TRUE(h.waitScene("GameRoom"));
    EXPECT_EQ(ConfigUtil::room, room);
    auto* waiting = dynamic_cast<GameRoom*>(h.session().scene());
    ASSERT_NE(waiting, nullptr);
    EXPECT_NE(waiting->startButton, nullptr); // Ann owns the room still
    EXPECT_FALSE(h.nextFrame(150ms));         // no leave on the way
}

TEST(GameSceneTest, ARoomThatClosesTakesPlayAgainAway)
{
    GameHarness h;
    ASSERT_NE(openGame(h, 0), nullptr);
    Record over;
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    ASSERT_TRUE(h.waitScene("GameOver"));
    auto* gameOver = dynamic_cast<GameOver*>(h.session().scene());
    ASSERT_NE(gameOver, nullptr);
    h.session().advance(2.1f);
    ASSERT_NE(gameOver->playAgainButton, nullptr);
    h.peer.closeWs();
    ASSERT_TRUE(h.pumpUntil([&] { return gameOver->playAgainButton == nullptr; }));
    EXPECT_FALSE(gameOver->rematchOpen);
    EXPECT_EQ(h.session().scene(), gameOver);
}

TEST(GameSceneTest, GameOverBeforeTheOwnPlayerIsKnownIsALoss)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0, "s7");
    ASSERT_NE(game, nullptr);
    // Starts as a win so that the loss has to be written by the scene: with no own player there is
    // no win flag to read.
    ConfigUtil::isWin = true;
    Record pill;
    pill.flag(P::havePill, true);
    h.sendPatch(playerPatch("a", pill)); // ignored: no own player
    EXPECT_EQ(game->pillButton->getOpacity(), 0);
    Record over;
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    EXPECT_FALSE(ConfigUtil::isWin);
    ASSERT_TRUE(h.waitScene("GameOver"));
    EXPECT_NE(probe::spriteWithImage(h.session().scene(), "images/txt-lose.png"), nullptr);
}

TEST(GameSceneTest, SettingsKeepTheMatchRunningAndAGameOverUnderThemEndsOnTheResult)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    Room<State>* room = ConfigUtil::room;
    EXPECT_EQ(engine::Ads::getListener(), game);
    h.session().tap(280, 2025);
    ASSERT_TRUE(h.waitScene("Setting"));
    EXPECT_FALSE(h.nextFrame(150ms)); // the push leaves nothing
    EXPECT_EQ(engine::Ads::getListener(), nullptr);
    // The covered match goes on.
    Record moveX;
    moveX.num(P::x, 812);
    h.sendPatch(playerPatch("a", moveX));
    EXPECT_EQ(game->ownAnimal->getPosition(), engine::Vec2(812, 1000));
    const auto back = scenekit::topLeftButtonPosition();
    h.session().tap(back.x, back.y);
    ASSERT_TRUE(h.waitScene("HelloWorld"));
    EXPECT_EQ(h.session().scene(), game);
    EXPECT_EQ(game->animalSprites.size(), 2u); // not built anew
    EXPECT_EQ(ConfigUtil::room, room);
    // Steering still reaches the server.
    h.session().down(600, 900);
    h.session().move(589, 900);
    h.session().up(589, 900);
    EXPECT_EQ(h.nextFrameHex(), kLeft);

    // Settings again, and the match ends underneath: the result shows, nothing is left
    // behind on the stack.
    h.session().tap(280, 2025);
    ASSERT_TRUE(h.waitScene("Setting"));
    Record win;
    win.flag(P::isWin, true);
    Record over = playerPatch("a", win);
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    ASSERT_TRUE(h.waitScene("GameOver"));
    EXPECT_NE(probe::spriteWithImage(h.session().scene(), "images/txt-win.png"), nullptr);
    EXPECT_EQ(engine::Director::getInstance()->sceneStackSize(), 1u);
    EXPECT_FALSE(h.nextFrame(150ms)); // the room stays joined for a rematch
}

TEST(GameSceneTest, ForegroundRejoinsWithFreshSprites)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    Record add;
    add.map(S::mushrooms, {entry("m1", mushroom(1, 400, 500))});
    h.sendPatch(add);
    std::vector<engine::Node*> old(game->animalSprites.begin(), game->animalSprites.end());
    old.push_back(game->mushroomSprites[0]);
    // The scene drops these sprites during the rejoin. The extra reference keeps them alive so
    // their parent can still be checked, and it is given back in the loop below.
    for (auto* n : old)
        n->retain();

    GameApplication app;
    app.applicationDidEnterBackground();
    // Queued before the return to the foreground, which sends the request. The process id differs
    // from the first join's "p1", so the rejoin has to work with a changed one.
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    app.applicationWillEnterForeground();
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    // The old session id is sent along, so the rejoin asks for the same seat and not for a new
    // player.
    EXPECT_EQ(req->body, R"({"sessionId":"s1"})");
    ASSERT_TRUE(h.nextWsClient());
    // Taken before the join is confirmed, since the wait below recognises the new room by its
    // differing pointer.
    Room<State>* before = ConfigUtil::room;
    h.peer.sendJoined();
    ASSERT_TRUE(h.pumpUntil([&] { return ConfigUtil::room != before; }));
    // Nothing of the old room stays on the field, and the old room reaches nobody.
    for (auto* n : old) {
        EXPECT_EQ(n->getParent(), nullptr);
        n->release();
    }
    // The field stays empty between the rejoin and the first state of the new room, so code
    // running in that gap cannot count on any sprites.
    EXPECT_TRUE(game->animalSprites.empty());
    EXPECT_FALSE(before->stateChangeListener);
    EXPECT_FALSE(before->leaveListener);

    // The rejoined state is drawn from its current values: helper look, pill in use,
    // the own pill offer; one bar icon per player; the lion caption follows.
    Record a = player(3, 0, "Ann", "s1", 10, 20);
    a.flag(P::havePill, true);
    Record b = player(1, 1, "Bob", "s2", 200, 300);
    b.flag(P::isLionHelper, true).flag(P::usingPill, true);
    Record state;
    // A full state instead of patches: these flags never arrive as changes to known players, so
    // the sprites must take them up when they are created.
    state.map(S::players, {entry("a", a), entry("b", b)}).num(S::lionCatchCountdownTime, 0);
    h.sendState(state);
    ASSERT_EQ(game->animalSprites.size(), 2u);
    EXPECT_EQ(game->ownAnimal, game->animalSprites[0]);
    EXPECT_EQ(game->ownAnimal->getPosition(), engine::Vec2(10, 20));
    EXPECT_EQ(game->animalSprites[1]->getTextureFile(), "images/animal-bear-lion.png");
    EXPECT_EQ(game->animalSprites[1]->getOpacity(), 127);
    EXPECT_EQ(game->pillButton->getOpacity(), 255);
    EXPECT_TRUE(game->pillButton->isEnabled());
    // Exactly one label for each name shows that the bar was rebuilt and not added to the old one.
    EXPECT_EQ(probe::labelsWithText(game, "Bob").size(), 1u);
    EXPECT_EQ(probe::labelsWithText(game, "Ann").size(), 1u);
    EXPECT_EQ(game->lionLabel->getOpacity(), 0);
}

TEST(GameSceneTest, TheStartingItemsAreOnTheFieldFromTheFirstFrame)
{
    GameHarness h;
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    // The patch that starts the match carries the first items; the scene comes after it.
    Record state;
    // The second item is already eaten when the scene first sees it, so no later change will come
    // to hide it.
    Record eaten = mushroom(4, 600, 700);
    eaten.flag(M::isEat, true);
    state.map(S::players, {entry("a", player(3, 0, "Ann", "s1", 700, 1000))})
        .map(S::mushrooms, {entry("m1", mushroom(3, 400, 500)), entry("m2", eaten)})
        .flag(S::startGame, true);
    // Applied while no game scene exists, so no listener of that scene hears of these items; it
    // must read them from the room when it is created.
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    auto* game = dynamic_cast<HelloWorld*>(h.session().scene());
    ASSERT_NE(game, nullptr);
    // The eaten item gets a sprite too, just an invisible one, so the list holds both items.
    ASSERT_EQ(game->mushroomSprites.size(), 2u);
    EXPECT_EQ(game->mushroomSprites[0]->getParent(), game);
    EXPECT_EQ(game->mushroomSprites[0]->getPosition(), engine::Vec2(400, 500));
    EXPECT_EQ(game->mushroomSprites[0]->getOpacity(), 255);
    EXPECT_EQ(game->mushroomSprites[1]->getOpacity(), 0); // already eaten
}

TEST(GameSceneTest, APlayerWhoLeavesLosesAnimalAndBarIcon)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    AnimalSprite* bob = game->animalSprites[1];
    // Asserted first because the lookups with [] below would quietly insert an empty entry if the
    // key were missing.
    ASSERT_EQ(game->barEntries.count("b"), 1u);
    Record left;
    // Disconnecting is a flag on a record that stays, unlike a removal: animal, icon and name are
    // hidden while the bar entry remains.
    left.flag(P::disconnect, true);
    h.sendPatch(playerPatch("b", left));
    EXPECT_FALSE(bob->isVisible());
    EXPECT_FALSE(game->barEntries["b"].icon->isVisible());
    EXPECT_FALSE(game->barEntries["b"].name->isVisible());
    EXPECT_TRUE(game->animalSprites[0]->isVisible());
    EXPECT_TRUE(game->barEntries["a"].icon->isVisible());
}

TEST(GameSceneTest, CountdownNumbersLeaveTheSceneAndNoBannerCoversTheField)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0);
    ASSERT_NE(game, nullptr);
    for (int n = 3; n >= 1; --n) {
        Record patch;
        patch.num(S::lionCatchCountdownTime, static_cast<float>(n));
        h.sendPatch(patch);
        // One second per number is enough for it to fade and leave, so none of the three may
        // remain after the loop.
        h.session().advance(1.0f);
    }
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(probe::labelsWithText(game, std::to_string(n)).empty()) << n;
    // The home ad loaded during the match (1 s) is not shown over it.
    h.session().advance(2.0f);
    // By now five seconds of game time have passed, well beyond the one second the ad takes to
    // load.
    EXPECT_FALSE(engine::Ads::isBannerShown());
}

TEST(GameSceneTest, ADragThatBeganBeforeTheOwnAnimalSendsNothing)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 0, "s7"); // the own player is not there yet
    ASSERT_NE(game, nullptr);
    auto& s = h.session();
    s.down(600, 900);
    Record own;
    // The own player arrives between the press and the move, so the same drag begins without an
    // animal and goes on with one.
    own.map(S::players, {entry("c", player(2, 2, "Cy", "s7", 50, 60))});
    h.sendPatch(own);
    ASSERT_NE(game->ownAnimal, nullptr);
    // The finger moves 300 units, far past the maze's threshold, so silence cannot be put down to
    // a short drag.
    s.move(300, 900); // measured from a point the scene never armed
    s.up(300, 900);
    EXPECT_FALSE(h.nextFrame(150ms));
    // The next drag steers.
    s.down(600, 900);
    s.move(589, 900);
    s.up(589, 900);
    // The second press happens with the animal in place and arms the drag, so 11 units are enough
    // again.
    EXPECT_EQ(h.nextFrameHex(), kLeft);
}

TEST(GameSceneTest, TheResultFollowsTheOwnPlayerEvenWithoutItsPicture)
{
    GameHarness h;
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    Record state;
    state.map(S::players, {entry("a", player(9, 0, "Ann", "s1", 700, 1000))}); // no picture for 9
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    auto* game = dynamic_cast<HelloWorld*>(h.session().scene());
    ASSERT_NE(game, nullptr);
    // The animal and the player record are separate: without a picture there is no sprite, but the
    // record is still found through the session id.
    EXPECT_EQ(game->ownAnimal, nullptr);
    ASSERT_NE(game->ownPlayer, nullptr);
    // No animal to steer: nothing is sent.
    h.session().down(600, 900);
    h.session().move(500, 900);
    h.session().up(500, 900);
    EXPECT_FALSE(h.nextFrame(150ms));
    ConfigUtil::isWin = false;
    Record win;
    win.flag(P::isWin, true);
    Record over = playerPatch("a", win);
    over.flag(S::gameOver, true);
    h.sendPatch(over);
    // The result is taken from the player record, so it is right even for a player who was never
    // drawn.
    EXPECT_TRUE(ConfigUtil::isWin);
    ASSERT_TRUE(h.waitScene("GameOver"));
    EXPECT_NE(probe::spriteWithImage(h.session().scene(), "images/txt-win.png"), nullptr);
}
