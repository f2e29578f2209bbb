// What the match tells the player, against the scripted peer: the own-animal tag, the
// role and caught banners, the bar icons' lion-helper look, item pick-up feedback,
// the pill's protection, the lion caption over the field, the waiting room's hints,
// and the game-over screen's reason and results.
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"

#include "net/Room.h"
#include "rules/BuiltinMaps.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/match/HudPlacement.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/MatchSummary.h"
#include "scenes/match/MushroomSprite.h"
#include "schema/State.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace statebytes;

namespace {

// The own player "a" (session s1) is `ownCha` at (700, 1000); "b" is a bear guest.
HelloWorld* openGame(GameHarness& h, float ownCha, float lionCountdown)
{
    if (!h.joinDirect("r1", "s1"))
        return nullptr;
    Record state;
    state
        .map(S::players, {entry("a", player(ownCha, 0, "Ann", "s1", 700, 1000)),
                          entry("b", player(ownCha == 4 ? 1 : 4, 1, "Bob", "s2", 200, 1600))})
        .num(S::mapType, 1)
        .num(S::lionCatchCountdownTime, lionCountdown)
        .flag(S::startGame, true);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    return dynamic_cast<HelloWorld*>(h.session().scene());
}

// Builds a patch that names one player and carries only the given fields, so a test can change a
// single flag and leave the player's cha, seat and position as openGame sent them.
Record playerPatch(const std::string& key, const Record& fields)
{
    Record patch;
    patch.map(S::players, {entry(key, fields)});
    return patch;
}

// The bar icon of a player: the small "icon-" or lion-helper picture at y 450.
engine::Sprite* barIcon(engine::Node* scene, float x)
{
    // Looks at direct children only and compares positions exactly, without tolerance. Callers
    // therefore compute x with the same expression, centerX + 400 minus 170 per seat, and get
    // nullptr when no icon stands there.
    for (engine::Node* n : scene->getChildren())
        if (auto* s = dynamic_cast<AnimalSprite*>(n); s && s->getPositionY() == 450 && s->getPositionX() == x)
            return s;
    return nullptr;
}

bool overlap(const engine::Rect& a, const engine::Rect& b)
{
    return a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY() &&
           b.getMinY() < a.getMaxY();
}

std::size_t indexIn(engine::Node* parent, engine::Node* child)
{
    const auto& kids = parent->getChildren();
    // A child that is not in the list yields the number of children, one past the last valid
    // index, so an absent node fails the "less than the hud" checks below.
    return static_cast<std::size_t>(std::find(kids.begin(), kids.end(), child) - kids.begin());
}

} // namespace

TEST(MatchFeedbackTest, TheStartBannerNamesTheRole)
{
    // The countdown decides the wording for an animal: 5 is put into the text, while 0 says the
    // hunt is already on. The lion's own banner carries no number.
    struct Case {
        float cha, countdown;
        const char* banner;
    } cases[] = {
        {3, 5, "Run! The lion hunts in 5"},
        {4, 5, "Catch them all!"},
        {5, 0, "Run! The lion is hunting"},
    };
    for (const Case& c : cases) {
        // Each case gets a new harness, destroyed at the end of the pass, so a banner from one
        // case cannot be read in the next.
        GameHarness h;
        HelloWorld* game = openGame(h, c.cha, c.countdown);
        ASSERT_NE(game, nullptr);
        ASSERT_NE(game->hud, nullptr);
        EXPECT_EQ(game->hud->bannerText(), c.banner);
        // It goes after a while, and comes only once.
        h.session().advance(MatchHud::kBannerSeconds + 0.1f);
        EXPECT_EQ(game->hud->bannerText(), "");
    }
}

TEST(MatchFeedbackTest, OnlyTheOwnAnimalIsTaggedInTheMatchAndTheWaitingRoom)
{
    {
        // The braces end this harness before the second one below is made, so the two never exist
        // at the same time.
        GameHarness h;
        HelloWorld* game = openGame(h, 3, 5);
        ASSERT_NE(game, nullptr);
        // The size is asserted, not just expected, because the indexing that follows would be out
        // of bounds with fewer sprites.
        ASSERT_EQ(game->animalSprites.size(), 2u);
        EXPECT_NE(game->animalSprites[0]->getChildByName("own-tag"), nullptr);
        EXPECT_EQ(game->animalSprites[1]->getChildByName("own-tag"), nullptr);
        EXPECT_EQ(game->ownTag, game->animalSprites[0]->getChildByName("own-tag"));
        EXPECT_EQ(probe::labelsWithText(game->ownAnimal, "YOU").size(), 2u); // letters and their shadow
    }
    GameHarness h;
    // Joining as s2 makes the second seat the own one. Together with the first half, where the
    // first seat is tagged, this shows that the tag follows the session and not the position in
    // the list.
    ASSERT_TRUE(h.joinDirect("r1", "s2"));
    h.session().run(GameRoom::createScene());
    Record state;
    state.map(S::players, {entry("a", player(1, 0, "Ann", "s1")), entry("b", player(2, 1, "Bob", "s2"))});
    h.sendState(state);
    auto* room = dynamic_cast<GameRoom*>(h.session().scene());
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->playerSprites.size(), 2u);
    EXPECT_EQ(room->playerSprites[0]->getChildByName("own-tag"), nullptr);
    EXPECT_NE(room->playerSprites[1]->getChildByName("own-tag"), nullptr);
}

TEST(MatchFeedbackTest, ACaughtPlayerIsToldAndEveryCaughtPlayersBarIconTakesTheHelperLook)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 3, 0);
    ASSERT_NE(game, nullptr);
    // Waits out the start banner, so the text read after the patch can only come from being
    // caught.
    h.session().advance(MatchHud::kBannerSeconds + 0.1f);
    // Icons run leftwards by seat, 170 apart: seat 0 is at centerX + 400 and seat 1, here the
    // lion, at centerX + 230.
    const float ownIconX = ConfigUtil::centerX + 400, lionIconX = ConfigUtil::centerX + 400 - 170;
    ASSERT_NE(barIcon(game, ownIconX), nullptr);
    EXPECT_EQ(barIcon(game, ownIconX)->getTextureFile(), "images/icon-fox.png");

    Record caught;
    caught.flag(P::isLionHelper, true);
    h.sendPatch(playerPatch("a", caught));
    EXPECT_EQ(game->hud->bannerText(), "Caught! Now hunt with the lion");
    // The icon is looked up again after the patch instead of reusing an earlier pointer, so the
    // check holds whether the sprite was replaced or given a new picture.
    engine::Sprite* icon = barIcon(game, ownIconX);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getTextureFile(), "images/animal-fox-lion.png");
    // Drawn at the icon's size.
    EXPECT_NEAR(icon->getContentSize().width * icon->getScaleX(), 150, 1);
    // The lion was not in the patch, so its icon must keep its ordinary picture.
    EXPECT_EQ(barIcon(game, lionIconX)->getTextureFile(), "images/icon-lion.png");
}

TEST(MatchFeedbackTest, APickUpPopsWithACaptionAndThePillShowsItsProtection)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 3, 0);
    ASSERT_NE(game, nullptr);
    Record add;
    // Two of the three lie at or within 10 units of the own animal, and m2 lies exactly where "b"
    // stands.
    add.map(S::mushrooms, {entry("m1", mushroom(1, 700, 1000)), entry("m2", mushroom(3, 200, 1600)),
                           entry("m3", mushroom(4, 710, 1000))});
    h.sendPatch(add);
    // The lion caption stays over the field: its layer is the scene's last child.
    ASSERT_NE(game->lionLabel, nullptr);
    EXPECT_EQ(game->lionLabel->getParent(), game->hud);
    EXPECT_EQ(indexIn(game, game->hud), game->getChildrenCount() - 1);
    // The mushrooms arrived by patch, after the scene was built, so this also shows that sprites
    // added late are placed below the hud layer.
    EXPECT_LT(indexIn(game, game->mushroomSprites[0]), indexIn(game, game->hud));
    EXPECT_LT(indexIn(game, game->animalSprites[1]), indexIn(game, game->hud));

    Record eaten;
    eaten.flag(M::isEat, true);
    Record eat;
    // All three are eaten in one patch, so three captions have to be up side by side.
    eat.map(S::mushrooms, {entry("m1", eaten), entry("m2", eaten), entry("m3", eaten)});
    h.sendPatch(eat);
    std::vector<std::string> captions = game->hud->captions();
    // Sorted so that the check does not depend on the order in which the captions were added.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{"Faster!", "Pill ready", "Slowed down!"}));
    EXPECT_NE(probe::spriteWithImage(game->hud, "images/mushroom-slow.png"), nullptr); // the pop
    // Two seconds are enough for both the captions and the pop picture to be removed again.
    h.session().advance(2.0f);
    EXPECT_TRUE(game->hud->captions().empty());
    EXPECT_EQ(probe::spriteWithImage(game->hud, "images/mushroom-slow.png"), nullptr);

    // The marker exists from the start and is only shown or hidden, which is why one pointer
    // serves for both patches below.
    engine::Node* safe = game->ownTag->getChildByName("safe");
    ASSERT_NE(safe, nullptr);
    EXPECT_FALSE(safe->isVisible());
    Record using_;
    using_.flag(P::usingPill, true);
    h.sendPatch(playerPatch("a", using_));
    EXPECT_TRUE(safe->isVisible());
    using_.flag(P::usingPill, false);
    h.sendPatch(playerPatch("a", using_));
    EXPECT_FALSE(safe->isVisible());
}

TEST(MatchFeedbackTest, ThePillButtonCoversNoBarIcon)
{
    GameHarness h;
    if (!h.joinDirect("r1", "s1"))
        FAIL();
    std::vector<Record::Entry> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(
            entry(std::string(1, static_cast<char>('a' + i)),
                  player(static_cast<float>(i + 1), static_cast<float>(i), "P", "s" + std::to_string(i + 1))));
    Record state;
    state.map(S::players, five);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    auto* game = dynamic_cast<HelloWorld*>(h.session().scene());
    ASSERT_NE(game, nullptr);
    const engine::Rect pill = game->pillButton->getBoundingBox();
    int icons = 0;
    for (int idx = 0; idx < 5; ++idx)
        if (engine::Sprite* icon = barIcon(game, ConfigUtil::centerX + 400 - 170 * idx)) {
            ++icons;
            EXPECT_FALSE(overlap(pill, icon->getBoundingBox())) << idx;
        }
    EXPECT_EQ(icons, 5);
}

TEST(MatchFeedbackTest, TheWaitingRoomSaysWhoStartsTheMatch)
{
    // The player in seat 0, session s1, is the owner. The owner's hint depends on whether a guest
    // is present, and the guest is told to wait for the owner.
    struct Case {
        const char* session;
        bool guestPresent;
        const char* hint;
    } cases[] = {
        {"s1", false, "Start now to play with bots"},
        {"s1", true, "Start when everyone is here"},
        {"s2", true, "The owner starts the match"},
    };
    for (const Case& c : cases) {
        GameHarness h;
        ASSERT_TRUE(h.joinDirect("r1", c.session));
        h.session().run(GameRoom::createScene());
        std::vector<Record::Entry> players = {entry("a", player(1, 0, "Ann", "s1"))};
        if (c.guestPresent)
            players.push_back(entry("b", player(2, 1, "Bob", "s2")));
        Record state;
        state.map(S::players, players);
        h.sendState(state);
        auto* room = dynamic_cast<GameRoom*>(h.session().scene());
        ASSERT_NE(room, nullptr);
        ASSERT_NE(room->hintLabel, nullptr);
        // The streamed values identify the failing case: "s10" is session s1 without a guest,
        // "s11" the same session with one.
        EXPECT_EQ(room->hintLabel->getString(), c.hint) << c.session << c.guestPresent;
    }
}

TEST(MatchFeedbackTest, GameOverSaysWhyAndListsEveryonesResult)
{
    // The game scene reads the summary from the state at gameOver.
    GameHarness h;
    HelloWorld* game = openGame(h, 3, 0);
    ASSERT_NE(game, nullptr);
    Record endA, endB;
    endA.flag(P::isLionHelper, true).flag(P::isWin, false);
    endB.flag(P::isWin, true);
    Record over;
    // The results and the gameOver flag travel in one patch, so the final flags are in the state
    // when the summary is made from it.
    over.map(S::players, {entry("a", endA), entry("b", endB)}).flag(S::gameOver, true);
    h.sendPatch(over);
    ASSERT_TRUE(h.waitScene("GameOver"));
    const MatchSummary& m = lastMatchSummary();
    ASSERT_TRUE(m.known);
    EXPECT_EQ(m.end, MatchEnd::LionCaughtEveryone);
    auto* screen = dynamic_cast<GameOver*>(h.session().scene());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->reasonLabel, nullptr);
    EXPECT_EQ(screen->reasonLabel->getString(), "The lion caught everyone!");
    ASSERT_EQ(screen->resultRows.size(), 2u);
    EXPECT_EQ(screen->resultRows[0][0]->getString(), "Ann (you)");
    EXPECT_EQ(screen->resultRows[0][1]->getString(), "Lion helper");
    EXPECT_EQ(screen->resultRows[0][2]->getString(), "Lost");
    EXPECT_EQ(screen->resultRows[1][0]->getString(), "Bob");
    // "b" has cha 4 because openGame was given 3 for the own player, and without the helper flag
    // that role reads "Lion".
    EXPECT_EQ(screen->resultRows[1][1]->getString(), "Lion");
    EXPECT_EQ(screen->resultRows[1][2]->getString(), "Won");
    // A loss has its own picture: no confetti.
    EXPECT_NE(probe::spriteWithImage(screen, "images/bg-game-over-lose.jpg"), nullptr);
    EXPECT_EQ(probe::spriteWithImage(screen, "images/bg-game-over.jpg"), nullptr);
}

TEST(MatchFeedbackTest, WhyTheMatchEndedIsReadFromTheState)
{
    // The lion is "a", the own animal "b" and the other animal "c". An animal counts as free only
    // if it is neither caught nor disconnected. The last row fixes the precedence: with no free
    // animal left, the lion's win stands even though the lion has gone.
    struct Case {
        const char* name;
        bool lionLeft, animalCaught, otherCaught, otherLeft;
        MatchEnd end;
    } cases[] = {
        {"clock ran out", false, false, false, false, MatchEnd::AnimalsGotAway},
        {"one caught, one free", false, true, false, false, MatchEnd::AnimalsGotAway},
        {"all caught", false, true, true, false, MatchEnd::LionCaughtEveryone},
        {"caught or gone", false, true, false, true, MatchEnd::LionCaughtEveryone},
        {"the lion left", true, true, false, false, MatchEnd::LionLeft},
        {"the lion left, none free", true, true, true, false, MatchEnd::LionCaughtEveryone},
    };
    for (const Case& c : cases) {
        State state;
        auto add = [&](const char* key, float cha, float idx, bool helper, bool left, const char* session) {
            // The state holds plain pointers to these players, so the loop at the end of each pass
            // deletes them, after the summary has been checked.
            auto* p = new Player();
            p->cha = cha, p->idx = idx, p->isLionHelper = helper, p->disconnect = left, p->sessionId = session;
            p->name = key;
            state.players->insert(key, p);
        };
        // Inserted as seats 2, 0, 1, so an order taken from insertion would put "c" first and fail
        // the seat check below.
        add("c", 2, 2, c.otherCaught, c.otherLeft, "s3");
        add("a", 4, 0, false, c.lionLeft, "s1");
        add("b", 3, 1, c.animalCaught, false, "s2");
        const MatchSummary m = summariseMatch(state, "s2");
        EXPECT_EQ(m.end, c.end) << c.name;
        ASSERT_EQ(m.players.size(), 3u);
        EXPECT_EQ(m.players[0].name, "a"); // by seat
        EXPECT_TRUE(m.players[1].own);
        // A player who left is shown as "Left" whatever the role was. EXPECT_STREQ compares the
        // characters; plain equality would compare C string pointers.
        EXPECT_STREQ(roleText(m.players[0]), c.lionLeft ? "Left" : "Lion");
        EXPECT_STREQ(roleText(m.players[1]), c.animalCaught ? "Lion helper" : "Animal");
        for (auto& [key, p] : state.players->items)
            delete p;
    }
    EXPECT_STREQ(matchEndText(MatchEnd::AnimalsGotAway), "The animals got away!");
    EXPECT_STREQ(matchEndText(MatchEnd::LionLeft), "The lion left");
}

TEST(MatchFeedbackTest, TheHunterIsToldWhomItCaught)
{
    GameHarness h;
    HelloWorld* game = openGame(h, 4, 0); // Ann is the lion, Bob the bear
    ASSERT_NE(game, nullptr);
    Record near;
    near.num(P::x, 740).num(P::y, 1040);
    h.sendPatch(playerPatch("b", near));
    Record caught;
    caught.flag(P::isLionHelper, true);
    h.sendPatch(playerPatch("b", caught));
    EXPECT_EQ(game->hud->bannerText(), "Caught Bear!");

    // Far from the catch, the hunter is told nothing.
    GameHarness far;
    HelloWorld* other = openGame(far, 4, 0);
    ASSERT_NE(other, nullptr);
    const std::string before = other->hud->bannerText();
    far.sendPatch(playerPatch("b", caught)); // Bob at (200, 1600), Ann at (700, 1000)
    EXPECT_EQ(other->hud->bannerText(), before);
}

TEST(MatchFeedbackTest, TheBannerAndTheLionCaptionStandClearOfEverySpawnOnEveryMap)
{
    for (int mapType = 0; mapType < 4; ++mapType) {
        GameHarness h;
        if (!h.joinDirect("r1", "s1"))
            FAIL();
        Record state;
        state.map(S::players, {entry("a", player(3, 0, "Ann", "s1", 700, 1000))})
            .num(S::mapType, static_cast<float>(mapType))
            .num(S::lionCatchCountdownTime, 5)
            .flag(S::startGame, true);
        h.sendState(state);
        h.session().run(HelloWorld::createScene());
        auto* game = dynamic_cast<HelloWorld*>(h.session().scene());
        ASSERT_NE(game, nullptr);
        ASSERT_NE(game->lionPlate, nullptr);
        game->hud->showBanner("Run! The lion hunts in 5");
        ASSERT_NE(game->hud->banner(), nullptr);
        const rules::GameMap& map = rules::builtinMaps().get(mapType);
        std::vector<rules::Vec2> spawns = map.spawns();
        spawns.push_back(map.lionSpawn());
        for (const rules::Vec2& p : spawns) {
            // The animal and the "YOU" tag over its head.
            const engine::Rect animal(p.x - hudplacement::kAnimalHalfWidth, p.y - hudplacement::kAnimalBelow,
                                      2 * hudplacement::kAnimalHalfWidth,
                                      hudplacement::kAnimalBelow + hudplacement::kAnimalAbove);
            EXPECT_FALSE(overlap(animal, game->lionPlate->getBoundingBox()))
                << "map " << mapType << " spawn " << p.x << "," << p.y;
            EXPECT_FALSE(overlap(animal, game->hud->banner()->getBoundingBox()))
                << "map " << mapType << " spawn " << p.x << "," << p.y;
        }
        EXPECT_FALSE(overlap(game->lionPlate->getBoundingBox(), game->hud->banner()->getBoundingBox()));
    }
}
