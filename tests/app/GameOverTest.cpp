// The game-over screen.
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"
#include "tests/support/RecordingAds.h"

#include "engine/ui/Ads.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/match/GameOver.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(GameOverTest, ResultPictureThenHomeButtonAndAdAfterTwoSeconds)
{
    for (bool win : {true, false}) {
        GameHarness h;
        testsupport::RecordingAds ads;
        ConfigUtil::isWin = win;
        h.session().run(GameOver::createScene());
        auto* scene = h.session().scene();
        EXPECT_NE(probe::spriteWithImage(scene, win ? "images/txt-win.png" : "images/txt-lose.png"), nullptr);
        EXPECT_EQ(probe::spriteWithImage(scene, win ? "images/txt-lose.png" : "images/txt-win.png"), nullptr);

        h.session().advance(1.9f);
        EXPECT_EQ(probe::buttonWithImage(scene, "images/btn-home3.png"), nullptr);
        EXPECT_EQ(ads.count("show gameover"), 0);
        h.session().advance(0.2f);
        auto* home = probe::buttonWithImage(scene, "images/btn-home3.png");
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->getPosition(), engine::Vec2(720, 782));
        EXPECT_EQ(ads.count("show gameover"), 1);
        h.session().advance(3.0f);
        EXPECT_EQ(ads.count("show gameover"), 1);

        h.session().tap(720, 782);
        ASSERT_TRUE(h.waitScene("Home"));
    }
}
