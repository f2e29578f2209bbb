// The waiting room against the scripted peer.
#include "engine/core/Log.h"
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"

#include "app/GameApplication.h"
#include "engine/ui/Clipboard.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameRoom.h"
#include "schema/State.h"

#include <gtest/gtest.h>

using namespace statebytes;
using namespace std::chrono_literals;

namespace {

// The tests below rely on this layout. Ann, Bob and Cat land at positions 0, 1 and 2 of the room's
// lists, but their seat indexes are 0, 1 and 3, so a list position is not a seat. Seat 2 stays
// free.
Record threePlayers()
{
    Record state;
    state.map(S::players, {entry("a", player(1, 0, "Ann", "s1")), entry("b", player(2, 1, "Bob", "s2")),
                           entry("c", player(3, 3, "Cat", "s3"))});
    return state;
}

// Joins as `sessionId`, shows the waiting room and sends the three players.
GameRoom* openRoom(GameHarness& h, const std::string& sessionId)
{
    // A failed join gives null, which callers must check before using the room.
    if (!h.joinDirect("r1", sessionId))
        return nullptr;
    // The scene runs before the state is sent, so the players reach it as additions while it is
    // already showing.
    h.session().run(GameRoom::createScene());
    h.sendState(threePlayers());
    // The cast gives null if another scene is running. The pointer is borrowed, and is valid only
    // while this scene lives.
    return dynamic_cast<GameRoom*>(h.session().scene());
}

int countSubstr(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Checks where each player is placed: seat 0 is the owner's large place, the other seats form a
// row below it.
TEST(WaitingRoomTest, SeatsOwnerAndGuestsAndGivesTheOwnerTheStartButton)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s1");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(probe::labelsWithText(room, "ROOM ID: r1").size(), 1u);
    EXPECT_EQ(probe::labelsWithText(room, "Waiting for other animals to join...").size(), 1u);

    ASSERT_EQ(room->playerSprites.size(), 3u);
    EXPECT_EQ(room->playerSprites[0]->getTextureFile(), "images/icon-bear-user.png");
    EXPECT_EQ(room->playerSprites[0]->getPosition(), engine::Vec2(720, 1520));
    EXPECT_EQ(room->playerSprites[1]->getTextureFile(), "images/icon-deer.png");
    EXPECT_EQ(room->playerSprites[1]->getPosition(), engine::Vec2(420, 1030));
    // Guest seats are 200 units apart starting at x = 420. Cat's index 3 gives 420 + 2 * 200 =
    // 820, although she is third in the list.
    EXPECT_EQ(room->playerSprites[2]->getPosition(), engine::Vec2(820, 1030));
    ASSERT_EQ(room->playerNameLabels.size(), 3u);
    EXPECT_EQ(room->playerNameLabels[0]->getPosition(), engine::Vec2(720, 1320));
    EXPECT_EQ(room->playerNameLabels[2]->getString(), "Cat");
    EXPECT_EQ(room->playerNameLabels[2]->getPosition(), engine::Vec2(820, 900));

    ASSERT_EQ(room->emptySlotIcons.size(), 4u);
    // Marker k belongs to seat index k + 1. Bob on 1 and Cat on 3 hide markers 0 and 2, which stay
    // in the list with opacity 0.
    const int opacity[] = {0, 255, 0, 255};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(room->emptySlotIcons[k]->getPositionX(), 420 + 200 * k);
        EXPECT_EQ(room->emptySlotIcons[k]->getOpacity(), opacity[k]) << "seat " << k + 1;
    }
    ASSERT_NE(room->startButton, nullptr);
    EXPECT_EQ(room->startButton->getPosition(), engine::Vec2(720, 700));
    // The state sent so far never set isPrivate, so there is no badge yet.
    EXPECT_EQ(room->roomIdBadge, nullptr);

    // The tap is judged by the bytes that reach the peer, so the button, its callback and the
    // encoding are covered together.
    h.session().tap(720, 700);
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 aa 73 74 61 72 74 5f 67 61 6d 65 ca 3f 80 00 00");
}

TEST(WaitingRoomTest, GuestsGetNoStartButtonAndOddSeatsAreSkipped)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s2");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->startButton, nullptr);

    Record patch;
    patch.map(S::players, {entry("z", player(5, 7, "Zed", "s9")), entry("y", player(0, 2, "Nobody", "s8"))});
    h.sendPatch(patch);
    EXPECT_EQ(room->playerSprites.size(), 3u); // idx 7 has no seat, cha 0 is not shown
    // Marker 1 belongs to seat index 2, the one the undrawn player asked for. It must stay
    // visible, or the seat would look taken by nobody.
    EXPECT_EQ(room->emptySlotIcons[1]->getOpacity(), 255);
}

// Of the three fields changed for Bob only the name is followed. Seat and picture are settled when
// the player is added.
TEST(WaitingRoomTest, NameChangesFollowAndDisconnectedGuestsFreeTheirSeat)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s1");
    ASSERT_NE(room, nullptr);

    Record patch;
    Record bob;
    bob.str(P::name, "Bobby").num(P::idx, 2).num(P::cha, 4);
    patch.map(S::players, {entry("b", bob)});
    h.sendPatch(patch);
    EXPECT_EQ(room->playerNameLabels[1]->getString(), "Bobby");
    EXPECT_EQ(room->playerSprites[1]->getPosition(), engine::Vec2(420, 1030)); // idx change moves nothing
    EXPECT_EQ(room->playerSprites[1]->getTextureFile(), "images/icon-deer.png");

    Record gone;
    Record cat;
    // The flag leaves Cat's entry in the map. Her sprite and label are made invisible instead of
    // being removed, so the list positions of the other players stay put.
    cat.flag(P::disconnect, true);
    gone.map(S::players, {entry("c", cat)});
    h.sendPatch(gone);
    EXPECT_EQ(room->playerSprites[2]->getOpacity(), 0);
    EXPECT_EQ(room->playerNameLabels[2]->getOpacity(), 0);
    EXPECT_EQ(room->emptySlotIcons[2]->getOpacity(), 255);
}

TEST(WaitingRoomTest, PrivateBadgeOnceAndStartGameOpensTheGameOnce)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s1");
    ASSERT_NE(room, nullptr);
    Record priv;
    priv.flag(S::isPrivate, true);
    h.sendPatch(priv);
    ASSERT_NE(room->roomIdBadge, nullptr);
    const auto badgeAt = room->roomIdBadge->getPosition();
    EXPECT_EQ(badgeAt.y, 1821);
    EXPECT_NEAR(badgeAt.x,
                room->roomIdLabel->getBoundingBox().getMaxX() + room->roomIdBadge->getContentSize().width / 2 + 10,
                0.01);
    room->roomIdLabel->setString("ROOM ID: a much longer id");
    h.sendPatch(priv);
    int badges = 0;
    for (auto* sprite : probe::all<engine::Sprite>(room))
        badges += sprite->getTextureFile() == "images/room-id.png";
    EXPECT_EQ(badges, 1);
    EXPECT_EQ(room->roomIdBadge->getPosition(), badgeAt);

    engine::flushLog(); // the log writes standard output from its own thread
    testing::internal::CaptureStdout();
    Record start;
    start.flag(S::startGame, true);
    h.sendPatch(start);
    h.sendPatch(start);
    ASSERT_TRUE(h.waitScene("HelloWorld"));
    h.pumpUntil([] { return false; }, 200ms);
    engine::flushLog(); // the log writes standard output from its own thread
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countSubstr(out, "Done!"), 1) << out; // one game scene made
    EXPECT_EQ(h.session().sceneName(), "HelloWorld");
}

TEST(WaitingRoomTest, AGuestHandedTheRoomGetsTheOwnerSeatAndTheStartButton)
{
    // The server's hand-over: the owner and the new owner leave their seats, then the
    // new owner comes back as a new entry at seat 0.
    GameHarness h;
    GameRoom* room = openRoom(h, "s2");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->startButton, nullptr);
    Record gone;
    gone.flag(P::disconnect, true);
    Record first;
    // Both entries stay in the map with only the flag set, so this step frees the seats without
    // removing anyone.
    first.map(S::players, {entry("a", gone), entry("b", gone)});
    h.sendPatch(first);
    Record second;
    // Removal and new entry share one patch, in this order. The removal makes key b unknown again,
    // so the entry counts as an addition and is seated. Without it this would be an update, and an
    // index change alone moves nothing.
    second.map(S::players, {removal("b"), entry("b", player(2, 0, "Bob", "s2"))});
    h.sendPatch(second);
    ASSERT_NE(room->startButton, nullptr);
    EXPECT_EQ(room->startButton->getPosition(), engine::Vec2(720, 700));
    // The hidden sprites are kept, so the list grows from three to four and Bob's new picture is
    // at position 3.
    ASSERT_EQ(room->playerSprites.size(), 4u);
    EXPECT_EQ(room->playerSprites[1]->getOpacity(), 0); // Bob's old guest icon
    EXPECT_EQ(room->playerSprites[3]->getTextureFile(), "images/icon-deer-user.png");
    EXPECT_EQ(room->playerSprites[3]->getPosition(), engine::Vec2(720, 1520));
}

// Frames are read in the order sent, so the two checks also prove that the disconnect message goes
// out before the leave.
TEST(WaitingRoomTest, BackSendsDisconnectThenLeaveAndGoesHome)
{
    GameHarness h;
    ASSERT_NE(openRoom(h, "s2"), nullptr);
    const auto back = scenekit::topLeftButtonPosition();
    h.session().tap(back.x, back.y);
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 aa 64 69 73 63 6f 6e 6e 65 63 74 ca 3f 80 00 00");
    EXPECT_EQ(h.nextFrameHex(), "91 0c");
    // A start that arrives while the fade home runs opens no game for the room just left.
    Record start;
    start.flag(S::startGame, true);
    h.sendPatch(start);
    ASSERT_TRUE(h.waitScene("Home"));
    h.pumpUntil([] { return false; }, 700ms);
    EXPECT_EQ(h.session().sceneName(), "Home");
    // Nothing may follow the leave, not even after the ignored start.
    EXPECT_FALSE(h.nextFrame(100ms));
    // The room's later state reaches no destroyed scene.
    h.sendPatch(threePlayers());
}

TEST(WaitingRoomTest, ForegroundRejoinsAndShowsThePlayersAgain)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s1");
    ASSERT_NE(room, nullptr);
    GameApplication app;
    app.applicationDidEnterBackground();
    EXPECT_FALSE(h.nextFrame(100ms)); // the background sends nothing
    h.peer.answerHttp(200, GameHarness::matchAnswer("r1", "s1", "p2"));
    app.applicationWillEnterForeground();
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinById/r1");
    EXPECT_EQ(req->body, R"({"sessionId":"s1"})");
    EXPECT_EQ(h.nextWsClient(), "/p2/r1?sessionId=s1");
    Room<State>* before = ConfigUtil::room;
    h.peer.sendJoined();
    std::vector<AnimalSprite*> old = room->playerSprites;
    for (auto* s : old)
        s->retain();
    ASSERT_TRUE(h.pumpUntil([&] { return ConfigUtil::room != before; }));
    // The old room's pictures are gone and every seat shows its marker again.
    for (auto* s : old) {
        EXPECT_EQ(s->getParent(), nullptr);
        s->release();
    }
    EXPECT_TRUE(room->playerSprites.empty());
    for (auto* marker : room->emptySlotIcons)
        EXPECT_EQ(marker->getOpacity(), 255);
    h.sendState(threePlayers());
    EXPECT_EQ(room->playerSprites.size(), 3u);
    EXPECT_EQ(room->playerSprites[0]->getOpacity(), 255);
    EXPECT_EQ(room->emptySlotIcons[0]->getOpacity(), 0); // Bob's seat
    EXPECT_EQ(room->emptySlotIcons[1]->getOpacity(), 255);
    EXPECT_EQ(room->emptySlotIcons[2]->getOpacity(), 0);    // Cat's seat
    EXPECT_EQ(probe::all<engine::Button>(room).size(), 3u); // back, copy link and one start button
    EXPECT_NE(room->startButton, nullptr);
}

TEST(WaitingRoomTest, APublicRoomsCountdownShowsToEveryoneAndAGuestMayLeaveForAnotherRoom)
{
    GameHarness h;
    GameRoom* room = openRoom(h, "s2"); // Bob, a guest
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->hintLabel->getString(), "The owner starts the match");
    Record count;
    count.num(S::startCountdown, 23);
    h.sendPatch(count);
    EXPECT_EQ(room->hintLabel->getString(), "The match starts in 23");
    count.num(S::startCountdown, 0);
    h.sendPatch(count);
    EXPECT_EQ(room->hintLabel->getString(), "The owner starts the match");

    // "Other room": a goodbye to this room, then any public room but this one.
    ASSERT_NE(room->otherRoomButton, nullptr);
    EXPECT_EQ(room->startButton, nullptr);
    h.session().tap(720, 700);
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 aa 64 69 73 63 6f 6e 6e 65 63 74 ca 3f 80 00 00");
    EXPECT_EQ(h.nextFrameHex(), "91 0c");
    h.peer.answerHttp(200, GameHarness::matchAnswer("r2", "s9"));
    auto req = h.nextRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/joinOrCreate/state_handler");
    EXPECT_EQ(req->body, R"({"notRoom":"r1"})");
    ASSERT_TRUE(h.nextWsClient());
    h.peer.sendJoined();
    ASSERT_TRUE(h.pumpUntil([] { return ConfigUtil::room && ConfigUtil::room->roomId == "r2"; }));
    // The new room hears the same name.
    EXPECT_EQ(h.nextFrameHex(), "92 0d 81 a4 6e 61 6d 65 a3 42 6f 62");
    ASSERT_TRUE(h.waitScene("GameRoom"));
}

TEST(WaitingRoomTest, TheOwnerAndPrivateGuestsGetNoOtherRoomAndTheOwnerSeesTheCountdownToo)
{
    {
        GameHarness h;
        GameRoom* room = openRoom(h, "s1");
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->otherRoomButton, nullptr);
        Record count;
        count.num(S::startCountdown, 5);
        h.sendPatch(count);
        EXPECT_EQ(room->hintLabel->getString(), "The match starts in 5 (or start now)");
    }
    {
        GameHarness h;
        GameRoom* room = openRoom(h, "s2");
        ASSERT_NE(room, nullptr);
        Record priv;
        priv.flag(S::isPrivate, true);
        h.sendPatch(priv);
        EXPECT_EQ(room->otherRoomButton, nullptr);
    }
}

TEST(WaitingRoomTest, CopyLinkPutsTheRoomsJoinLinkOnTheClipboardAndLongNamesFitTheirSeats)
{
    GameHarness h;
    if (!h.joinDirect("r1", "s1"))
        FAIL();
    const std::string peerEndpoint = ConfigUtil::endpoint;
    ConfigUtil::endpoint = "ws://games.example:2568";
    h.session().run(GameRoom::createScene());
    Record state;
    state.map(S::players,
              {entry("a", player(1, 0, "Alexandra the Great", "s1")), entry("b", player(2, 1, "Bartholomew Fox", "s2")),
               entry("c", player(3, 2, "Christopher Lee", "s3"))});
    h.sendState(state);
    auto* room = dynamic_cast<GameRoom*>(h.session().scene());
    ASSERT_NE(room, nullptr);
    ASSERT_NE(room->copyLinkButton, nullptr);
    // One row: the id, then the button, both inside the visible width.
    EXPECT_LT(room->roomIdLabel->getBoundingBox().getMaxX(), room->copyLinkButton->getBoundingBox().getMinX());
    const engine::Vec2 at = room->copyLinkButton->getPosition();
    h.session().tap(at.x, at.y);
    EXPECT_EQ(engine::Clipboard::getText(), "http://games.example:2568/?room=r1");

    // Guests' names end in "..." within their seat; neighbours never touch.
    ASSERT_EQ(room->playerNameLabels.size(), 3u);
    EXPECT_EQ(room->playerNameLabels[0]->getString(), "Alexandra the Great"); // the owner's line is wide
    for (std::size_t i = 1; i < 3; ++i) {
        const std::string name = room->playerNameLabels[i]->getString();
        EXPECT_EQ(name.substr(name.size() - 3), "...") << name;
        EXPECT_LE(room->playerNameLabels[i]->getContentSize().width, 190.0f) << name;
    }
    EXPECT_LT(room->playerNameLabels[1]->getBoundingBox().getMaxX(),
              room->playerNameLabels[2]->getBoundingBox().getMinX());
    ConfigUtil::endpoint = peerEndpoint;
}
