// The menus headless against the scripted peer: home, create room, join room, how to
// play, settings.
#include "engine/core/Log.h"
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"
#include "tests/support/RecordingAds.h"

#include "engine/ui/Ads.h"
#include "engine/ui/Director.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Store.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/HowToPlay.h"
#include "scenes/menus/JoinGame.h"
#include "scenes/menus/NewGame.h"
#include "scenes/menus/Setting.h"
#include "schema/State.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The name message for "Ann": [13, {"name": "Ann"}].
const char* kNameAnn = "92 0d 81 a4 6e 61 6d 65 a3 41 6e 6e";

// Taken from the scene kit rather than written as numbers, so the taps follow the button if its
// position changes there.
engine::Vec2 backButton() { return scenekit::topLeftButtonPosition(); }

int count(const std::vector<std::string>& v, const std::string& what)
{
    // Counts whole entries that are equal, so "cache home" does not match a longer entry. The cast
    // lets the result be compared with plain int literals.
    return static_cast<int>(std::count(v.begin(), v.end(), what));
}

} // namespace

TEST(HomeTest, ButtonsOpenTheirScreensWithANewClientEachTime)
{
    GameHarness h;
    testsupport::RecordingAds ads;
    auto& s = h.session();
    s.run(Home::createScene());
    EXPECT_EQ(count(ads.calls(), "cache home"), 1);
    EXPECT_EQ(count(ads.calls(), "cache gameover"), 1);
    EXPECT_NE(engine::Ads::getListener(), nullptr);

    s.tap(720, 1536);
    ASSERT_TRUE(h.waitScene("JoinGame"));
    Client* first = ConfigUtil::client;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->endpoint, h.peer.endpoint());
    // The home menu is gone: ad events no longer reach it.
    EXPECT_EQ(engine::Ads::getListener(), nullptr);

    s.tap(backButton().x, backButton().y);
    ASSERT_TRUE(h.waitScene("Home"));
    s.tap(720, 1293);
    ASSERT_TRUE(h.waitScene("NewGame"));
    EXPECT_NE(ConfigUtil::client, first);

    s.tap(backButton().x, backButton().y);
    ASSERT_TRUE(h.waitScene("Home"));
    ConfigUtil::howToPlayPage = 3;
    s.tap(720, 1060);
    ASSERT_TRUE(h.waitScene("HowToPlay"));
    EXPECT_EQ(ConfigUtil::howToPlayPage, 1);
}

TEST(HomeTest, AnyReceivedAdShowsTheHomePlacement)
{
    GameHarness h;
    testsupport::RecordingAds ads;
    auto& s = h.session();
    s.run(Home::createScene());
    s.advance(1.5f); // both placements load
    EXPECT_GE(count(ads.calls(), "show home"), 1);
    EXPECT_EQ(count(ads.calls(), "show gameover"), 0);
}

TEST(HowToPlayTest, FourTapsTurnThreePagesAndGoHome)
{
    GameHarness h;
    auto& s = h.session();
    // The page is static and outlives a scene, so each test sets it instead of relying on what an
    // earlier test left behind.
    ConfigUtil::howToPlayPage = 1;
    s.run(HowToPlay::createScene());
    EXPECT_NE(probe::spriteWithImage(s.scene(), "images/how-to-play1.jpg"), nullptr);
    for (int page = 2; page <= 4; ++page) {
        s.tap(720, 600);
        // Every page is a scene with the same name, so the name alone cannot tell that the flip is
        // done; the page number has to match as well.
        ASSERT_TRUE(h.pumpUntil([&] { return s.sceneName() == "HowToPlay" && ConfigUtil::howToPlayPage == page; }));
        EXPECT_NE(probe::spriteWithImage(s.scene(), "images/how-to-play" + std::to_string(page) + ".jpg"), nullptr);
    }
    s.tap(720, 600);
    ASSERT_TRUE(h.waitScene("Home"));
    // The fourth tap leaves for home without counting on to a fifth page.
    EXPECT_EQ(ConfigUtil::howToPlayPage, 4);
}

TEST(HowToPlayTest, HomeButtonLeavesWithoutTurningAndADoubleTapTurnsOnce)
{
    GameHarness h;
    auto& s = h.session();
    ConfigUtil::howToPlayPage = 1;
    s.run(HowToPlay::createScene());
    s.tap(720, 600);
    s.tap(720, 600); // lands during the flip: held back
    ASSERT_TRUE(h.waitScene("HowToPlay"));
    // One turn from page 1 gives 2; had the second tap counted, this would be 3.
    EXPECT_EQ(ConfigUtil::howToPlayPage, 2);
    s.tap(backButton().x, backButton().y);
    ASSERT_TRUE(h.waitScene("Home"));
    EXPECT_EQ(ConfigUtil::howToPlayPage, 2);
}

TEST(NewGameTest, PrivateCreateStoresTheNameSendsItAndOpensTheWaitingRoom)
{
    GameHarness h;
    auto& s = h.session();
    // The stored name fills the field, so typing a single "n" later turns "An" into "Ann".
    engine::Store::getInstance()->setStringForKey("name", "An");
    // The home screen makes a client when it opens this one. A test that starts here directly has
    // to make its own before the scene runs.
    ConfigUtil::newClient();
    s.run(NewGame::createScene());
    auto* scene = dynamic_cast<NewGame*>(s.scene());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->nameField->getString(), "An");

    s.tap(720, 1638); // opens the keyboard
    ASSERT_TRUE(s.type("n"));
    s.tap(1070, 1405); // tick the private box
    EXPECT_TRUE(scene->privateRoom);

    // Queued before the tap, so the peer can answer as soon as the request arrives.
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1"));
    s.tap(720, 1190);
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/create/state_handler");
    EXPECT_EQ(req->body, R"(["private"])");
    // The name is already stored by the time the request is out, before the join is confirmed.
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", ""), "Ann");
    EXPECT_EQ(h.nextWsClient(), "/p1/r1?sessionId=s1");
    // Typed while the request is pending: the name sent is the one at the join.
    s.tap(720, 1638);
    ASSERT_TRUE(s.type("e"));
    h.peer.sendJoined();
    // MessagePack again: 92 is an array of two, 0d the message code 13, 81 a map with one entry,
    // and a4 before 41 6e 6e 65 the length four of "Anne".
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a4 6e 61 6d 65 a4 41 6e 6e 65");
    ASSERT_TRUE(h.waitScene("GameRoom"));
    ASSERT_NE(ConfigUtil::room, nullptr);
    EXPECT_EQ(ConfigUtil::room->roomId, "r1");
    // Still "Ann", because the store was written at the tap on the create button, while the
    // message took the field's text at the join.
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", ""), "Ann");
    // A server that confirms the join twice: the room in use is not left.
    h.peer.sendJoined();
    // A room being left would send the frame 91 0c, so silence shows that the second confirmation
    // changed nothing.
    EXPECT_FALSE(h.nextFrame(300ms));
    EXPECT_EQ(s.sceneName(), "GameRoom");
}

TEST(NewGameTest, TickBoxTwiceIsPublicAgainAndErrorsKeepTheScreen)
{
    GameHarness h;
    auto& s = h.session();
    ConfigUtil::newClient();
    s.run(NewGame::createScene());
    s.tap(1070, 1405);
    s.tap(1070, 1405);
    auto* scene = dynamic_cast<NewGame*>(s.scene());
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(scene->privateRoom);

    engine::flushLog(); // the log writes standard output from its own thread
    testing::internal::CaptureStdout();
    h.peer.answerHttp(500, "");
    s.tap(720, 1190);
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->body, "{}");
    h.pumpUntil([] { return false; }, 300ms);
    engine::flushLog(); // the log writes standard output from its own thread
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("JOIN ERROR! Error 500 in request"), std::string::npos) << out;
    EXPECT_EQ(s.sceneName(), "NewGame");
}

TEST(NewGameTest, AnAnswerAfterBackOpensNothingAndLeavesTheRoom)
{
    GameHarness h;
    auto& s = h.session();
    ConfigUtil::newClient();
    s.run(NewGame::createScene());
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1"));
    s.tap(720, 1190);
    // At this point the HTTP answer has been used and the socket is open, but the join is not
    // confirmed. Going back now hits exactly that gap.
    ASSERT_TRUE(h.nextWsClient());
    s.tap(backButton().x, backButton().y);
    ASSERT_TRUE(h.waitScene("Home"));
    h.peer.sendJoined();
    EXPECT_EQ(h.nextFrameHex(), "91 0c"); // LEAVE_ROOM, no name message
    // Gives a late scene change time to show up before the scene is checked.
    h.pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(s.sceneName(), "Home");
    EXPECT_EQ(ConfigUtil::room, nullptr);
}

TEST(JoinGameTest, EmptyPrivateIdAsksForOneWithoutARequest)
{
    GameHarness h;
    auto& s = h.session();
    ConfigUtil::newClient();
    s.run(JoinGame::createScene());
    s.tap(720, 930); // open the room id keyboard
    // The join button is tapped with the room id field open and still empty.
    s.tap(720, 680);
    ASSERT_EQ(engine::messageBoxHistory().size(), 1u);
    EXPECT_EQ(engine::messageBoxHistory()[0].text, "Please enter private room ID");
    EXPECT_EQ(engine::messageBoxHistory()[0].title, "");
    auto* scene = dynamic_cast<JoinGame*>(s.scene());
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->roomIdField->isAttached()); // the keyboard stays open
    // The id is checked before anything is sent, so no request may arrive within 200 ms.
    EXPECT_FALSE(h.nextRequest(200ms));
}

TEST(JoinGameTest, FailedPrivateJoinTellsThePlayerToCheckTheId)
{
    GameHarness h;
    auto& s = h.session();
    engine::Store::getInstance()->setStringForKey("name", "Zed");
    ConfigUtil::newClient();
    s.run(JoinGame::createScene());
    s.tap(720, 930);
    // The space shows that the id is percent-encoded in the request path: "a b" becomes a%20b.
    ASSERT_TRUE(s.type("a b"));
    h.peer.answerHttp(404, "");
    s.tap(720, 680);
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/a%20b");
    EXPECT_EQ(req->body, "{}");
    ASSERT_TRUE(h.pumpUntil([] { return !engine::messageBoxHistory().empty(); }));
    EXPECT_EQ(engine::messageBoxHistory()[0].text, "Please enter correct private room ID");
    EXPECT_EQ(s.sceneName(), "JoinGame");
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", ""), "Zed");
}

TEST(JoinGameTest, EachRefusalOfAnIdSaysWhatWentWrong)
{
    const struct {
        int status;
        const char* body;
        const char* told;
    } cases[] = {
        {404, R"({"code":4212,"error":"room \"ABC\" not found"})",
         "There is no room with this ID. Check the ID your friend sent you."},
        {409, R"({"code":4213,"error":"the room is full"})", "This room is full. Ask your friend to make a new room."},
        {409, R"({"code":4214,"error":"the match has already started"})",
         "This room's match has already started. Try again when it is over."},
    };
    for (const auto& c : cases) {
        GameHarness h;
        auto& s = h.session();
        ConfigUtil::newClient();
        s.run(JoinGame::createScene());
        s.tap(720, 930);
        ASSERT_TRUE(s.type("ABC"));
        h.peer.answerHttp(c.status, c.body);
        s.tap(720, 680);
        ASSERT_TRUE(h.nextRequest());
        ASSERT_TRUE(h.pumpUntil([] { return !engine::messageBoxHistory().empty(); }));
        EXPECT_EQ(engine::messageBoxHistory()[0].text, c.told) << c.body;
        EXPECT_EQ(s.sceneName(), "JoinGame");
    }
}

TEST(JoinGameTest, PrivateJoinStoresAndSendsTheFieldName)
{
    GameHarness h;
    auto& s = h.session();
    engine::Store::getInstance()->setStringForKey("name", "Zed");
    ConfigUtil::newClient();
    s.run(JoinGame::createScene());
    // The name field is opened and typed into first, then the room id field, so each text must end
    // up in the field opened last. "Zed" plus "x" gives "Zedx".
    s.tap(720, 1658);
    ASSERT_TRUE(s.type("x"));
    s.tap(720, 930);
    ASSERT_TRUE(s.type("r7"));
    h.peer.answerHttp(200, GameHarness::matchAnswer("r7", "s2"));
    s.tap(720, 680);
    ASSERT_TRUE(h.nextWsClient());
    h.peer.sendJoined();
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a4 6e 61 6d 65 a4 5a 65 64 78"); // "Zedx"
    ASSERT_TRUE(h.waitScene("GameRoom"));
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", ""), "Zedx");
}

TEST(JoinGameTest, AnEmptyNameJoinsAsPlayer)
{
    // Both screens: the field is left empty, the empty text is remembered, and the
    // server hears "Player".
    for (bool create : {true, false}) {
        GameHarness h;
        auto& s = h.session();
        engine::Store::getInstance()->setStringForKey("name", "");
        ConfigUtil::newClient();
        if (create)
            s.run(NewGame::createScene());
        else
            s.run(JoinGame::createScene());
        h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1"));
        // The create button of one screen and the public join button of the other, neither of
        // which needs a room id.
        s.tap(720, create ? 1190 : 1400);
        ASSERT_TRUE(h.nextWsClient()) << create;
        h.peer.sendJoined();
        // [13, {"name": "Player"}]
        EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a4 6e 61 6d 65 a6 50 6c 61 79 65 72") << create;
        ASSERT_TRUE(h.waitScene("GameRoom")) << create;
        // The default "?" tells a stored empty text from a missing key, which would return "?".
        EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name", "?"), "") << create;
    }
}

TEST(JoinGameTest, FailedPublicJoinFallsBackToCreatingOnANewClient)
{
    GameHarness h;
    auto& s = h.session();
    engine::Store::getInstance()->setStringForKey("name", "Ann");
    Client* first = ConfigUtil::newClient();
    s.run(JoinGame::createScene());
    // The answers are used in order: the 500 refuses the join, and the 200 then serves the create
    // request that follows it.
    h.peer.answerHttp(500, "");
    h.peer.answerHttp(200, GameHarness::matchAnswer("r2", "s2"));
    s.tap(720, 1400);
    auto join = h.nextRequest();
    ASSERT_TRUE(join);
    EXPECT_EQ(join->target, "/matchmake/joinOrCreate/state_handler");
    EXPECT_EQ(join->body, "{}");
    auto create = h.nextRequest();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->target, "/matchmake/create/state_handler");
    EXPECT_EQ(create->body, "{}");
    // The fallback does not reuse the client whose join failed.
    EXPECT_NE(ConfigUtil::client, first);
    EXPECT_EQ(h.nextWsClient(), "/p1/r2?sessionId=s2");
    h.peer.sendJoined();
    EXPECT_EQ(h.nextFrameHex(), kNameAnn);
    ASSERT_TRUE(h.waitScene("GameRoom"));
    EXPECT_EQ(ConfigUtil::room->roomId, "r2");
}

TEST(NewGameTest, ARunningRequestIgnoresTapsAndAFailureIsToldInWords)
{
    GameHarness h;
    auto& s = h.session();
    ConfigUtil::newClient();
    s.run(NewGame::createScene());
    auto* scene = dynamic_cast<NewGame*>(s.scene());
    ASSERT_NE(scene, nullptr);
    // No answer is queued, so the request stays open and the busy state can be examined.
    s.tap(720, 1190);
    ASSERT_TRUE(h.nextRequest()); // parked: no answer yet
    EXPECT_TRUE(scene->requesting);
    EXPECT_LT(scene->createButton->getOpacity(), 255);
    s.tap(720, 1190);
    EXPECT_FALSE(h.nextRequest(200ms)); // the second tap is ignored
    // Emptied here so that the box found below must come from the failure.
    engine::clearMessageBoxHistory();
    // Answers the request that has been waiting since the first tap. Afterwards the button must be
    // usable again, at full opacity.
    h.peer.answerHttp(503, "");
    ASSERT_TRUE(h.pumpUntil([] { return !engine::messageBoxHistory().empty(); }));
    EXPECT_EQ(engine::messageBoxHistory()[0].text, "The game server could not seat you. Please try again.");
    EXPECT_FALSE(scene->requesting);
    EXPECT_EQ(scene->createButton->getOpacity(), 255);
}

TEST(JoinGameTest, AServerOutOfReachIsToldInWords)
{
    GameHarness h;
    auto& s = h.session();
    // Set after the harness is built and before newClient(), so that the client made next works
    // with this endpoint and not the peer's.
    ConfigUtil::endpoint = "ws://127.0.0.1:1"; // nothing listens there
    ConfigUtil::newClient();
    s.run(JoinGame::createScene());
    auto* scene = dynamic_cast<JoinGame*>(s.scene());
    ASSERT_NE(scene, nullptr);
    engine::clearMessageBoxHistory();
    s.tap(720, 1400);
    // The screen remembers which button started the request; it is cleared again once the failure
    // has been told.
    EXPECT_EQ(scene->busyButton, scene->publicButton);
    ASSERT_TRUE(h.pumpUntil([] { return !engine::messageBoxHistory().empty(); }));
    EXPECT_EQ(engine::messageBoxHistory()[0].text,
              "The game server cannot be reached. Check your connection and try again.");
    EXPECT_EQ(scene->busyButton, nullptr);
    EXPECT_EQ(s.sceneName(), "JoinGame");
}

TEST(SettingTest, TheSwitchesFlipTheirPicturesAndShowTheStoredStateWhenReopened)
{
    GameHarness h;
    auto& s = h.session();
    s.run(Setting::createScene());
    auto toggles = probe::all<engine::MenuItemToggle>(s.scene());
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]->getSelectedIndex(), 0);
    EXPECT_EQ(toggles[1]->getSelectedIndex(), 0);
    const engine::Vec2 music = toggles[0]->getParent()->getPosition();
    s.tap(music.x, music.y);
    EXPECT_EQ(toggles[0]->getSelectedIndex(), 1);
    EXPECT_EQ(toggles[1]->getSelectedIndex(), 0);
    EXPECT_EQ(probe::labelsWithText(s.scene(), "MUSIC").size(), 1u);
    EXPECT_EQ(probe::labelsWithText(s.scene(), "SOUND").size(), 1u);

    s.run(Setting::createScene());
    s.advance(0.1f);
    toggles = probe::all<engine::MenuItemToggle>(s.scene());
    ASSERT_EQ(toggles.size(), 2u);
    EXPECT_EQ(toggles[0]->getSelectedIndex(), 1);
    EXPECT_EQ(toggles[1]->getSelectedIndex(), 0);
}
