// The application object's life-cycle steps.
#include "tests/app/GameHarness.h"
#include "tests/support/RecordingAds.h"

#include "app/GameApplication.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Analytics.h"
#include "engine/ui/Director.h"
#include "engine/ui/View.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/menus/Setting.h"
#include "schema/State.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

TEST(ApplicationTest, LaunchKeepsTheViewAndRunsTheHomeMenu)
{
    GameHarness h;
    testsupport::RecordingAds ads;
    auto* director = engine::Director::getInstance();
    engine::View* view = director->getOpenGLView();
    GameApplication app;
    EXPECT_TRUE(app.applicationDidFinishLaunching());
    EXPECT_EQ(director->getOpenGLView(), view);
    EXPECT_FALSE(director->isDisplayStats()); // the debug overlay only with --stats
    EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 60);
    EXPECT_EQ(view->getDesignResolutionSize(), engine::Size(1440, 2272));
    EXPECT_TRUE(engine::Analytics::isInitialised());
    const auto& calls = ads.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "init"), calls.end());
    h.session().frames(1);
    EXPECT_EQ(h.session().sceneName(), "Home");

    ConfigUtil::showStats = true;
    GameApplication withStats;
    withStats.applicationDidFinishLaunching();
    EXPECT_TRUE(director->isDisplayStats());
    ConfigUtil::showStats = false;
    h.session().frames(1);

    app.initGLContextAttrs();
    const auto a = engine::View::getSurfaceAttributes();
    EXPECT_EQ(a.depthBits, 24);
    EXPECT_EQ(a.stencilBits, 8);
    EXPECT_EQ(a.multisamplingCount, 0);
}

TEST(ApplicationTest, ForegroundOutsideTheMatchScenesOnlyRestartsTheLoop)
{
    GameHarness h;
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    // A room is joined but the running scene is the settings menu, so a rejoin would be possible
    // here and must still not happen.
    h.session().run(Setting::createScene());
    GameApplication app;
    app.applicationDidEnterBackground();
    EXPECT_FALSE(engine::Director::getInstance()->isAnimating());
    app.applicationWillEnterForeground();
    EXPECT_TRUE(engine::Director::getInstance()->isAnimating());
    // A rejoin would begin with a matchmaking request to the peer; 200 ms of pumping without one
    // shows that none was started.
    EXPECT_FALSE(h.nextRequest(200ms));
}

TEST(ApplicationTest, TerminateLeavesTheCurrentRoomOnce)
{
    GameHarness h;
    GameApplication app;
    app.applicationWillTerminate(); // no room: nothing
    ASSERT_TRUE(h.joinDirect("r1", "s1"));
    // The frame expected next must come from this call, since the earlier one had no room to
    // leave. The second wait of 150 ms would catch a repeated leave message.
    app.applicationWillTerminate();
    EXPECT_EQ(h.nextFrameHex(), "91 0c");
    EXPECT_FALSE(h.nextFrame(150ms));
}
