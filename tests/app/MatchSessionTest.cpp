// The match session against the scripted peer: a lost connection (one rejoin, then the
// notice that leads home), a background while the owner starts, and the one leave at
// termination.
#include "engine/core/Log.h"
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"

#include "app/GameApplication.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/TabStore.h"
#include "net/Room.h"
#include "protocol/CloseCodes.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/menus/Home.h"
#include "schema/State.h"

#include <gtest/gtest.h>

using namespace statebytes;
using namespace std::chrono_literals;

namespace {

Record twoPlayers()
{
    Record state;
    state
        .map(S::players,
             {entry("a", player(3, 0, "Ann", "s1", 700, 1000)), entry("b", player(1, 1, "Bob", "s2", 200, 300))})
        .num(S::lionCatchCountdownTime, -1);
    return state;
}

HelloWorld* openGame(GameHarness& h)
{
    if (!h.joinDirect("r1", "s1"))
        return nullptr;
    h.sendState(twoPlayers());
    h.session().run(HelloWorld::createScene());
    return dynamic_cast<HelloWorld*>(h.session().scene());
}

GameRoom* openRoom(GameHarness& h)
{
    if (!h.joinDirect("r1", "s1"))
        return nullptr;
    h.session().run(GameRoom::createScene());
    h.sendState(twoPlayers());
    return dynamic_cast<GameRoom*>(h.session().scene());
}

// Taps the button of the message box on top, as a finger would.
bool tapMessageBoxButton(GameHarness& h)
{
    engine::Node* box = engine::shownMessageBox();
    if (!box)
        return false;
    auto buttons = probe::all<engine::Button>(box);
    if (buttons.size() != 1)
        return false;
    const engine::Vec2 at = buttons[0]->convertToWorldSpace(
        {buttons[0]->getContentSize().width / 2, buttons[0]->getContentSize().height / 2});
    h.session().tap(at.x, at.y);
    return true;
}

// The socket dies; the one rejoin is refused; the notice leads home.
void expectNoticeThenHome(GameHarness& h)
{
    engine::clearMessageBoxHistory();
    h.peer.answerHttp(500, "");
    h.peer.dropWs();
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    EXPECT_EQ(req->body, R"({"sessionId":"s1"})");
    ASSERT_TRUE(h.pumpUntil([] { return engine::shownMessageBox() != nullptr; }));
    ASSERT_EQ(engine::messageBoxHistory().size(), 1u);
    EXPECT_EQ(engine::messageBoxHistory()[0].text, matchsession::kConnectionLost);
    EXPECT_FALSE(h.nextRequest(200ms)); // one rejoin only
    // The box is modal: a tap on the scene beside it does nothing.
    h.session().tap(100, 100);
    EXPECT_NE(engine::shownMessageBox(), nullptr);
    ASSERT_TRUE(tapMessageBoxButton(h));
    ASSERT_TRUE(h.waitScene("Home"));
    EXPECT_EQ(engine::shownMessageBox(), nullptr);
    EXPECT_EQ(engine::Director::getInstance()->sceneStackSize(), 1u);
}

// A token that lives as long as the room does (the room's join listener holds it:
// nothing replaces that listener after the join).
std::weak_ptr<int> lifeOf(Room<State>* room)
{
    auto token = std::make_shared<int>(0);
    room->joinListener = [token] {};
    return token;
}

} // namespace

// Match after match, each finished room is freed once the next one is in use: the
// player holds the current room only, however many matches were played.
TEST(MatchSessionTest, PlayedMatchesAreFreedOnceTheirScenesAreGone)
{
    GameHarness h;
    std::vector<std::weak_ptr<int>> rooms;
    for (int match = 0; match < 4; ++match) {
        ASSERT_NE(openGame(h), nullptr);
        Room<State>* room = ConfigUtil::room;
        rooms.push_back(lifeOf(room));
        Record over;
        over.flag(S::gameOver, true);
        h.sendPatch(over);
        ASSERT_TRUE(h.waitScene("GameOver"));
        EXPECT_FALSE(h.nextFrame(150ms)); // kept for "Play again" until the server closes it
        h.peer.closeWs();
        ASSERT_TRUE(
            h.pumpUntil([room] { return room->connection->getReadyState() == engine::WebSocket::ReadyState::CLOSED; }));
    }
    auto alive = [&] {
        std::size_t n = 0;
        for (const auto& r : rooms)
            n += r.expired() ? 0 : 1;
        return n;
    };
    EXPECT_TRUE(h.pumpUntil([&] { return alive() == 1; }, 2s)) << alive() << " rooms alive";
    EXPECT_FALSE(rooms.back().expired()); // the current room stays
}

TEST(MatchSessionTest, ALostConnectionInTheGameTriesOneRejoinThenTheNoticeLeadsHome)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    expectNoticeThenHome(h);
}

TEST(MatchSessionTest, ALostConnectionInTheWaitingRoomEndsTheSameWay)
{
    GameHarness h;
    ASSERT_NE(openRoom(h), nullptr);
    expectNoticeThenHome(h);
}

TEST(MatchSessionTest, ALostConnectionUnderTheSettingsScreenEndsTheSameWay)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    h.session().tap(280, 2025);
    ASSERT_TRUE(h.waitScene("Setting"));
    expectNoticeThenHome(h);
}

// The room's server died: the rejoin's answer (from a live node or from the proxy)
// says so, and the notice tells the player the match is lost, not that the
// connection failed.
TEST(MatchSessionTest, ARejoinAnsweredThatTheServerIsGoneSaysTheMatchWasLost)
{
    struct Case {
        int status;
        const char* body;
        const char* notice;
    } cases[] = {
        {503, R"({"code":5031,"error":"the server that holds this room does not answer; try again"})",
         matchsession::kServerWentDown},
        {503, R"({"code":5042,"error":"no game server can take this request"})", matchsession::kServerWentDown},
        {404, R"({"code":4212,"error":"Room not found."})", matchsession::kServerWentDown},
        {503, R"({"code":5030,"error":"the server is full"})", matchsession::kConnectionLost},
        {503, "<html>503</html>", matchsession::kConnectionLost},
    };
    for (const Case& c : cases) {
        GameHarness h;
        ASSERT_NE(openGame(h), nullptr);
        engine::clearMessageBoxHistory();
        h.peer.answerHttp(c.status, c.body);
        h.peer.dropWs();
        ASSERT_TRUE(h.nextRequest());
        ASSERT_TRUE(h.pumpUntil([] { return engine::shownMessageBox() != nullptr; })) << c.body;
        EXPECT_EQ(engine::messageBoxHistory()[0].text, c.notice) << c.body;
    }
    EXPECT_FALSE(matchsession::serverWentDown("Error 503 in request: x (code 50311)"));
    EXPECT_FALSE(matchsession::serverWentDown("(code 5031) and more"));
}

TEST(MatchSessionTest, ALostConnectionWhoseRejoinWorksKeepsTheMatch)
{
    GameHarness h;
    HelloWorld* game = openGame(h);
    ASSERT_NE(game, nullptr);
    Room<State>* before = ConfigUtil::room;
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    h.peer.closeWs(); // a close the player did not ask for
    ASSERT_TRUE(h.nextRequest());
    EXPECT_EQ(h.nextWsClient(), "/p2/r1?sessionId=s1");
    h.peer.sendJoined();
    ASSERT_TRUE(h.pumpUntil([&] { return ConfigUtil::room != before; }));
    h.sendState(twoPlayers());
    EXPECT_EQ(h.session().scene(), game);
    ASSERT_EQ(game->animalSprites.size(), 2u);
    EXPECT_NE(game->ownAnimal, nullptr);
    EXPECT_TRUE(engine::messageBoxHistory().empty());
}

// A blip: the socket drops, the server cannot take the rejoin yet (the matchmaker says
// "wait a moment" twice), then takes the seat back. The scene stays with "Reconnecting..."
// over it, the tries wait longer each time, and the match goes on without a notice.
TEST(MatchSessionTest, ABlipKeepsTheSceneAndRejoinsWithBackoff)
{
    GameHarness h;
    HelloWorld* game = openGame(h);
    ASSERT_NE(game, nullptr);
    Room<State>* before = ConfigUtil::room;
    engine::clearMessageBoxHistory();
    h.peer.answerHttp(429, R"({"error":"too many attempts; wait a moment","code":4290})");
    h.peer.answerHttp(429, R"({"error":"too many attempts; wait a moment","code":4290})");
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    h.peer.dropWs();
    ASSERT_TRUE(
        h.pumpUntil([&] { return !probe::labelsWithText(h.session().scene(), matchsession::kReconnecting).empty(); }));
    EXPECT_EQ(h.session().scene(), game);
    std::vector<std::chrono::steady_clock::time_point> tries;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.nextRequest()) << "try " << i;
        tries.push_back(std::chrono::steady_clock::now());
        EXPECT_EQ(h.session().scene(), game);
    }
    // Each wait longer than the one before (the harness runs frames faster than the
    // wall clock, so only the growth is checked here; RejoinBackoffTest has the times).
    EXPECT_GT((tries[2] - tries[1]).count(), 3 * (tries[1] - tries[0]).count() / 2);
    EXPECT_EQ(h.nextWsClient(), "/p2/r1?sessionId=s1");
    h.peer.sendJoined();
    ASSERT_TRUE(h.pumpUntil([&] { return ConfigUtil::room != before; }));
    h.sendState(twoPlayers());
    EXPECT_EQ(h.session().scene(), game);
    EXPECT_TRUE(probe::labelsWithText(h.session().scene(), matchsession::kReconnecting).empty());
    EXPECT_NE(game->ownAnimal, nullptr);
    EXPECT_TRUE(engine::messageBoxHistory().empty());
}

TEST(MatchSessionTest, ASeatTakenOverFromElsewhereIsNotTakenBack)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    engine::clearMessageBoxHistory();
    h.peer.closeWs(protocol::CLOSE_SEAT_TAKEN_OVER);
    ASSERT_TRUE(h.pumpUntil([] { return engine::shownMessageBox() != nullptr; }));
    EXPECT_EQ(engine::messageBoxHistory().back().text, matchsession::kSeatTakenOver);
    EXPECT_FALSE(h.nextRequest(200ms)); // no rejoin
    ASSERT_TRUE(tapMessageBoxButton(h));
    ASSERT_TRUE(h.waitScene("Home"));
}

// A server that sends nothing but unreadable patches: the room closes itself after a
// few, the player is told, no rejoin is tried, and the log holds a few lines, not one
// per patch.
TEST(MatchSessionTest, EndlessMalformedPatchesEndTheMatchWithANoticeAndAShortLog)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    engine::clearMessageBoxHistory();
    engine::flushLog(); // the log writes standard output from its own thread
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i)
        h.peer.sendPatch(testsupport::hexBytes("7f 01"));
    const bool shown = h.pumpUntil([] { return engine::shownMessageBox() != nullptr; });
    const bool gone = h.peer.waitWsGone(5s);
    const bool rejoined = h.nextRequest(300ms).has_value();
    engine::flushLog(); // the log writes standard output from its own thread
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(shown);
    EXPECT_EQ(engine::messageBoxHistory().back().text, matchsession::kServerUnreadable);
    EXPECT_TRUE(gone);
    EXPECT_FALSE(rejoined);
    std::size_t lines = 0;
    for (std::size_t at = out.find("ROOM ERROR => "); at != std::string::npos; at = out.find("ROOM ERROR => ", at + 1))
        ++lines;
    EXPECT_GE(lines, 2u) << out;
    EXPECT_LE(lines, 4u) << out;
    EXPECT_NE(out.find("ROOM ERROR => PROTOCOL_ERROR: "), std::string::npos) << out;
}

TEST(MatchSessionTest, AFailedRejoinAfterTheForegroundShowsTheNotice)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    GameApplication app;
    app.applicationDidEnterBackground();
    h.peer.answerHttp(404, "");
    app.applicationWillEnterForeground();
    ASSERT_TRUE(h.nextRequest());
    ASSERT_TRUE(h.pumpUntil([] { return engine::shownMessageBox() != nullptr; }));
    EXPECT_EQ(engine::messageBoxHistory().back().text, matchsession::kConnectionLost);
}

TEST(MatchSessionTest, AStartDuringTheBackgroundHandsTheRejoinedRoomToTheGameScene)
{
    GameHarness h;
    GameRoom* room = openRoom(h);
    ASSERT_NE(room, nullptr);
    Room<State>* before = ConfigUtil::room;
    GameApplication app;
    app.applicationDidEnterBackground();
    app.applicationWillEnterForeground();
    ASSERT_TRUE(h.nextRequest()); // the rejoin, not answered yet
    // Held frames: the owner started the match on the old socket.
    Record start;
    start.flag(S::startGame, true);
    h.sendPatch(start);
    ASSERT_TRUE(h.waitScene("HelloWorld"));
    auto* game = dynamic_cast<HelloWorld*>(h.session().scene());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(matchsession::current(), game);

    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    EXPECT_EQ(h.nextWsClient(), "/p2/r1?sessionId=s1");
    h.peer.sendJoined();
    ASSERT_TRUE(h.pumpUntil([&] { return ConfigUtil::room != before; }));
    EXPECT_FALSE(before->stateChangeListener); // the old room reaches nobody
    h.sendState(twoPlayers());
    EXPECT_EQ(h.session().scene(), game);
    EXPECT_EQ(game->animalSprites.size(), 2u);
    EXPECT_NE(game->ownAnimal, nullptr);
    // The match goes on on the new socket.
    h.session().down(600, 900);
    h.session().move(589, 900);
    h.session().up(589, 900);
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a1 78 ca be 4c cc cd");
}

TEST(MatchSessionTest, TerminationDuringTheMatchLeavesOnce)
{
    GameHarness h;
    ASSERT_NE(openGame(h), nullptr);
    GameApplication app;
    app.applicationWillTerminate();
    EXPECT_EQ(h.nextFrameHex(), "91 0c");
    // The game scene is then torn down: its exit steps find the room already left.
    engine::Director::getInstance()->replaceScene(Home::createScene());
    ASSERT_TRUE(h.waitScene("Home"));
    EXPECT_FALSE(h.nextFrame(200ms));
}

// A reloaded page: the tab's remembered seat (token included) is asked for again and
// its waiting room opened, which goes on to the running match; leaving forgets it. A
// seat the server no longer has is forgotten and the home menu stays.
TEST(MatchSessionTest, ALaunchWithARememberedSeatTakesItBack)
{
    GameHarness h;
    engine::TabStore::set(matchsession::kSeatKey, R"({"roomId":"r1","sessionId":"s1","seatToken":"T0k"})");
    ASSERT_TRUE(matchsession::hasRememberedSeat());
    h.session().run(Home::createScene());
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    ASSERT_TRUE(matchsession::resumeSeat());
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    EXPECT_EQ(req->body, R"({"seatToken":"T0k","sessionId":"s1"})");
    EXPECT_EQ(h.nextWsClient(), "/p2/r1?sessionId=s1");
    h.peer.sendJoined();
    ASSERT_TRUE(h.waitScene("GameRoom"));
    Record started = twoPlayers();
    started.flag(S::startGame, true);
    h.sendState(started);
    ASSERT_TRUE(h.waitScene("HelloWorld"));
    EXPECT_NE(engine::TabStore::get(matchsession::kSeatKey).find("T0k"), std::string::npos);
    matchsession::leave();
    EXPECT_EQ(engine::TabStore::get(matchsession::kSeatKey), "");
    EXPECT_FALSE(matchsession::hasRememberedSeat());
}

TEST(MatchSessionTest, ARememberedSeatTheServerRefusesIsForgotten)
{
    GameHarness h;
    engine::TabStore::set(matchsession::kSeatKey, R"({"roomId":"r1","sessionId":"s1","seatToken":"T0k"})");
    h.session().run(Home::createScene());
    h.peer.answerHttp(404, R"({"code":4212,"error":"no such room"})");
    ASSERT_TRUE(matchsession::resumeSeat());
    ASSERT_TRUE(h.nextRequest());
    ASSERT_TRUE(h.pumpUntil([] { return !matchsession::hasRememberedSeat(); }));
    EXPECT_TRUE(h.waitScene("Home"));
    // Nothing remembered (or garbage): no request at all.
    engine::TabStore::set(matchsession::kSeatKey, "not json");
    EXPECT_FALSE(matchsession::resumeSeat());
    engine::TabStore::remove(matchsession::kSeatKey);
}
