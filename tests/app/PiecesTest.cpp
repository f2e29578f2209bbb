// The small pieces of the game: sprites, ConfigUtil, the clock text, the options.
#include "app/CommandLine.h"
#include "engine/core/Ref.h"
#include "engine/ui/Headless.h"
#include "protocol/RoomIds.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/ListenerGuard.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/match/MushroomSprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

TEST(AnimalSpriteTest, LooksFollowTheTableAndUnknownOnesGiveNull)
{
    engine::HeadlessSession session(720, 1280);
    struct Case {
        int animal, kind;
        const char* file; // nullptr: create gives null
    } cases[] = {
        {3, 2, "images/icon-fox.png"},
        {1, 1, "images/animal-bear.png"},
        {5, 3, "images/icon-rabbit-user.png"},
        {4, 1, "images/animal-lion.png"},
        {6, 1, nullptr},
        {0, 1, nullptr},
        {1, 4, nullptr},
        {2, 0, nullptr},
    };
    for (const auto& c : cases) {
        AnimalSprite* s = AnimalSprite::create(c.animal, c.kind);
        if (!c.file) {
            EXPECT_EQ(s, nullptr) << c.animal << "/" << c.kind;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.animal << "/" << c.kind;
        EXPECT_EQ(s->getTextureFile(), c.file);
        EXPECT_EQ(s->animal, c.animal);
    }
}

// The change has to happen in place. Position and opacity get values that stand out before the
// call and are read back after it, so a look change that reset the sprite would show. Animal 4 is
// the lion, for which the same call leaves the picture alone.
TEST(AnimalSpriteTest, LionHelperLookKeepsPlaceAndTheLionKeepsItsPicture)
{
    engine::HeadlessSession session(720, 1280);
    AnimalSprite* rabbit = AnimalSprite::create(5, 1);
    ASSERT_NE(rabbit, nullptr);
    rabbit->setPosition(300, 400);
    rabbit->setOpacity(127);
    rabbit->changeToLionHelper();
    EXPECT_EQ(rabbit->getTextureFile(), "images/animal-rabbit-lion.png");
    EXPECT_EQ(rabbit->getPosition(), engine::Vec2(300, 400));
    EXPECT_EQ(rabbit->getOpacity(), 127);

    AnimalSprite* lion = AnimalSprite::create(4, 1);
    ASSERT_NE(lion, nullptr);
    lion->changeToLionHelper();
    EXPECT_EQ(lion->getTextureFile(), "images/animal-lion.png");
}

// Item types 3 and 4 have pictures, while 0 and 5 lie just outside the range and must give null.
// The key is stored as given and plays no part in choosing the picture.
TEST(MushroomSpriteTest, ItemsKeepTheirKey)
{
    engine::HeadlessSession session(720, 1280);
    MushroomSprite* slow = MushroomSprite::create("m7", 3);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->getTextureFile(), "images/mushroom-slow.png");
    EXPECT_EQ(slow->key, "m7");
    EXPECT_EQ(slow->itemType, 3);
    // Null is ruled out on one pill first, because the next line reads straight through a second
    // one made with the same arguments.
    ASSERT_NE(MushroomSprite::create("p", 4), nullptr);
    EXPECT_EQ(MushroomSprite::create("p", 4)->getTextureFile(), "images/pill.png");
    EXPECT_EQ(MushroomSprite::create("m8", 0), nullptr);
    EXPECT_EQ(MushroomSprite::create("m9", 5), nullptr);
}

TEST(ConfigUtilTest, ImagePathsAreDistinctTextsValidUntilTheFrameEnds)
{
    // Both paths are fetched before either is read. If the function reused one buffer, the first
    // text would already have turned into the second by the time it is compared.
    const char* a = ConfigUtil::getImagePath("home-bg.jpg");
    const char* b = ConfigUtil::getImagePath("btn-back.png");
    EXPECT_STREQ(a, "images/home-bg.jpg");
    EXPECT_STREQ(b, "images/btn-back.png");
    // This compares the addresses, not the texts.
    EXPECT_NE(a, b);
    // Clearing the pool stands for the end of the frame. The two pointers must not be read after
    // this.
    engine::AutoreleasePool::instance().clear();
}

// The rows follow from a design area of 1440 x 2272 fitted by height. For 1080 x 1920 the scale is
// 1920 / 2272, about 0.845, so 1080 pixels show 1278 units and (1440 - 1278) / 2 = 81 are cut off
// on either side.
TEST(ConfigUtilTest, VisibleAreaFollowsTheScreenAndTheCentreDoesNot)
{
    struct Case {
        int w, h;
        float visibleW, visibleH, originX, originY;
    } cases[] = {
        {1080, 1920, 1278, 2272, 81, 0},
        {1440, 2272, 1440, 2272, 0, 0},
        {1080, 2400, 1022.4f, 2272, 208.8f, 0},
    };
    for (const auto& c : cases) {
        engine::HeadlessSession session(c.w, c.h);
        // ConfigUtil keeps these values statically, so init must run again after each new session.
        // Without it a row would be checked against the previous screen.
        ConfigUtil::init();
        EXPECT_NEAR(ConfigUtil::visibleSize.width, c.visibleW, 0.5f) << c.w << "x" << c.h;
        EXPECT_NEAR(ConfigUtil::visibleSize.height, c.visibleH, 0.5f);
        EXPECT_NEAR(ConfigUtil::origin.x, c.originX, 0.5f);
        EXPECT_NEAR(ConfigUtil::origin.y, c.originY, 0.5f);
        // The centre is half the design area and so the same for each screen: 81 + 1278 / 2 and
        // 208.8 + 1022.4 / 2 both come to 720.
        EXPECT_EQ(ConfigUtil::centerX, 720);
        EXPECT_EQ(ConfigUtil::centerY, 1136);
        EXPECT_STREQ(ConfigUtil::font1, "fonts/GochiHand-Regular.ttf");
        EXPECT_EQ(ConfigUtil::color1_4B, engine::Color4B(82, 71, 48, 255));
        EXPECT_EQ(ConfigUtil::color1_3B, engine::Color3B(82, 71, 48));
    }
}

// Whole hours are dropped, not carried into the minutes: 3725 seconds are 1 h 2 min 5 s and read
// 02:05, the same as 125 seconds.
TEST(ClockTextTest, MinutesAndSecondsWithHoursDropped)
{
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {125, "02:05"}, {3599, "59:59"}, {3600, "00:00"}, {3725, "02:05"}};
    for (const auto& c : cases)
        EXPECT_EQ(HelloWorld::clockText(c.seconds), c.text) << c.seconds;
}

TEST(ListenerGuardTest, WrappedCallbacksStopWithTheGuard)
{
    int calls = 0;
    // Both functions are declared outside the block so that they outlive the guard, which is the
    // situation under test.
    std::function<void(int)> f;
    std::function<int()> g;
    {
        ListenerGuard guard;
        f = guard.wrap([&](int n) { calls += n; });
        g = guard.wrap([] { return 7; });
        f(2);
        EXPECT_EQ(g(), 7);
    }
    // With the guard gone the wrapped lambda must not run, so calls stays at 2 instead of reaching
    // 7. A callback with a result still has to return something, and gives 0 here.
    f(5);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(g(), 0);
}

TEST(CommandLineTest, OptionsEnvironmentAndErrors)
{
    auto ok =
        parseCommandLine({"--headless", "--script", "s.txt", "--size", "1080x1920", "--store", "/tmp/s.json"}, nullptr);
    ASSERT_EQ(ok.error, "");
    EXPECT_TRUE(ok.options.headless);
    EXPECT_EQ(ok.options.scriptFile, "s.txt");
    EXPECT_EQ(ok.options.width, 1080);
    EXPECT_EQ(ok.options.height, 1920);
    EXPECT_EQ(ok.options.storePath, "/tmp/s.json");
    EXPECT_EQ(ok.options.endpoint, "ws://127.0.0.1:2568");

    // What the browser page passes: its own address and a friend's room id.
    auto page = parseCommandLine({"--page", "https://games.example.org/", "--room", "ABCDEF"}, nullptr);
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.options.pageUrl, "https://games.example.org/");
    EXPECT_EQ(page.options.roomId, "ABCDEF");

    // A link's room id is passed unchecked: the game decides what it is.
    for (const std::string& link : {std::string("ABCDEF"), std::string(65, 'A'), std::string("<b>"), std::string()}) {
        auto linked = parseCommandLine({"--room-link", link}, nullptr);
        EXPECT_EQ(linked.error, "") << link;
        EXPECT_TRUE(linked.options.hasRoomLink);
        EXPECT_EQ(linked.options.roomLink, link);
    }
    const std::pair<std::string, bool> links[] = {{"ABCDEF", true},
                                                  {"abcdef", true},
                                                  {"r1", true},
                                                  {std::string(32, 'Z'), true},
                                                  {"", false},
                                                  {std::string(33, 'Z'), false},
                                                  {"AB CD", false},
                                                  {"AB%20", false},
                                                  {"ABC\xc3\xa9", false},
                                                  {"ABC/../x", false}};
    for (const auto& [link, valid] : links)
        EXPECT_EQ(protocol::isLinkRoomId(link), valid) << link;

    auto defaults = parseCommandLine({}, nullptr);
    EXPECT_EQ(defaults.options.width, 720);
    EXPECT_EQ(defaults.options.height, 1280);
    EXPECT_FALSE(defaults.options.headless);
    EXPECT_FALSE(defaults.options.stats);
    EXPECT_TRUE(parseCommandLine({"--stats"}, nullptr).options.stats);

    EXPECT_EQ(parseCommandLine({}, "wss://game.example:443").options.endpoint, "wss://game.example:443");
    EXPECT_EQ(parseCommandLine({"--endpoint", "ws://10.0.0.2:2568"}, "ws://other:1").options.endpoint,
              "ws://10.0.0.2:2568");
    EXPECT_TRUE(parseCommandLine({"--help"}, nullptr).options.help);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--endpoint", "http://host:2568"},
             {"--endpoint", "ws://"},
             {"--endpoint", "ws://host:2568/path"},
             {"--endpoint", "ws://host:99999"},
             {"--endpoint"},
             {"--size", "720"},
             {"--size", "0x100"},
             {"--size", "axb"},
             {"--frobnicate"},
             {"--room", ""},
             {"--room", std::string(65, 'A')},
             {"--page", "ftp://host/"},
             {"--page"},
         })
        EXPECT_NE(parseCommandLine(bad, nullptr).error, "") << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
    EXPECT_NE(parseCommandLine({}, "not a url").error, "");
}
