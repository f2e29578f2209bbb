#include "engine/core/Log.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Analytics.h"
#include "engine/ui/Headless.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scene.h"
#include "tests/support/RecordingAds.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
// The reason passed with a failed load is dropped, so the tests do not depend on its wording.
struct Recorder : AdsListener {
    void onAdReceived(const std::string& p) override { events.push_back("received " + p); }
    void onAdFailedToReceive(const std::string& p, const std::string&) override { events.push_back("failed " + p); }
    void onAdPresentScreen(const std::string& p) override { events.push_back("present " + p); }
    void onAdDismissScreen(const std::string& p) override { events.push_back("dismiss " + p); }
    void onAdFailedToPresent(const std::string& p) override { events.push_back("no show " + p); }
    std::vector<std::string> events;
};
} // namespace

TEST(Ads, CachedPlacementLoadsThenShowsABannerForAWhile)
{
    HeadlessSession s;
    s.run(Scene::create());
    testsupport::RecordingAds ads;
    Ads::init();
    Recorder r;
    Ads::setListener(&r);
    Ads::cache("home");
    Ads::cache("gameover");
    Ads::cache("nope");
    s.frames(1);
    EXPECT_EQ(r.events, (std::vector<std::string>{"failed nope"}));
    s.advance(1.0f); // loadSeconds of the placements
    EXPECT_EQ(r.events, (std::vector<std::string>{"failed nope", "received home", "received gameover"}));

    Ads::show("home");
    EXPECT_TRUE(Ads::isBannerShown());
    EXPECT_EQ(Ads::bannerPlacement(), "home");
    s.advance(3.1f);
    EXPECT_FALSE(Ads::isBannerShown());
    EXPECT_EQ(r.events.back(), "dismiss home");

    Ads::setListener(nullptr); // a scene that left clears itself: no more events reach it
    r.events.clear();
    Ads::cache("home");
    s.advance(1.5f);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(ads.calls().front(), "init");
    EXPECT_EQ(ads.calls()[1], "cache home");
}

TEST(Ads, ShowWhileLoadingWaitsForTheLoadAndUnknownShowFails)
{
    HeadlessSession s;
    s.run(Scene::create());
    Recorder r;
    Ads::setListener(&r);
    Ads::cache("gameover");
    Ads::show("gameover");
    // The test above caches "home" as well. For this show to fail, that state must not carry over
    // into a new session.
    Ads::show("home"); // never cached
    EXPECT_FALSE(Ads::isBannerShown());
    s.frames(1);
    EXPECT_EQ(r.events, (std::vector<std::string>{"no show home"}));
    s.advance(1.0f);
    EXPECT_TRUE(Ads::isBannerShown());
    // The show requested during loading is honoured afterwards, and the listener hears of the load
    // before the presentation.
    EXPECT_EQ(r.events, (std::vector<std::string>{"no show home", "received gameover", "present gameover"}));
}

TEST(MessageBox, HeadlessPrintsTheLineAndKeepsARecord)
{
    HeadlessSession s;
    clearMessageBoxHistory();
    Analytics::init();
    EXPECT_TRUE(Analytics::isInitialised());
    engine::flushLog(); // the log writes standard output from its own thread
    ::testing::internal::CaptureStdout();
    messageBox("Please enter private room ID", "");
    engine::flushLog(); // the log writes standard output from its own thread
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "MESSAGE BOX: Please enter private room ID\n");
    ASSERT_EQ(messageBoxHistory().size(), 1u);
    EXPECT_EQ(messageBoxHistory()[0].text, "Please enter private room ID");
    EXPECT_EQ(messageBoxHistory()[0].title, "");
}
