#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Assets.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Transition.h"
#include "engine/ui/View.h"

#include <fstream>

#include <SDL.h>
#include <SDL_image.h>

#include <gtest/gtest.h>

using namespace engine;

namespace {
// Alpha is not compared. The tolerance absorbs rounding from blending and scaling.
bool near(Color4B a, Color4B b, int tolerance = 8)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

::testing::AssertionResult colourIs(Color4B got, Color4B want)
{
    if (near(got, want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b)
                                         << ") want (" << int(want.r) << "," << int(want.g) << "," << int(want.b)
                                         << ")";
}

const Color4B red{200, 30, 30, 255}, blue{30, 30, 200, 255}, green{30, 200, 30, 255};
} // namespace

class ScreenshotTest : public ::testing::Test {
protected:
    // Call it again for a second scene; half then points into the newest one. The background is as
    // large as the design, so spots without another sprite are red.
    Scene* build()
    {
        Scene* scene = Scene::create();
        Sprite* bg = Sprite::create(assets.image("bg.png", 1440, 2272, red));
        bg->setPosition(720, 1136);
        scene->addChild(bg);
        Sprite* box = Sprite::create(assets.image("box.png", 200, 200, blue));
        box->setPosition(300, 300);
        scene->addChild(box);
        Sprite* dot = Sprite::create(assets.image("dot.png", 50, 50, green));
        dot->setPosition(100, 100); // centre of the box, in the box's coordinates
        box->addChild(dot);
        // Uses the box.png written above, so it must come after that image() call.
        half = Sprite::create("box.png");
        half->setPosition(1000, 1800);
        // 127 / 255 is about one half, so over the background red becomes (30 + 200) / 2 = 115,
        // blue the same, and green stays 30.
        half->setOpacity(127);
        scene->addChild(half);
        return scene;
    }
    // Members are destroyed in reverse order, so the session goes first and the asset folder last.
    enginetest::TempAssets assets;
    HeadlessSession s{720, 1280};
    Sprite* half = nullptr;
};

TEST_F(ScreenshotTest, PixelsAtKnownPlaces)
{
    s.run(build());
    EXPECT_TRUE(colourIs(s.pixelAt(720, 1136), red));
    EXPECT_TRUE(colourIs(s.pixelAt(220, 300), blue));  // inside the box, off the dot
    EXPECT_TRUE(colourIs(s.pixelAt(300, 300), green)); // the child at the parent's centre
    EXPECT_TRUE(colourIs(s.pixelAt(300, 420), red));   // just above the box
    // Half-transparent blue over red.
    EXPECT_TRUE(colourIs(s.pixelAt(1000, 1800), Color4B(115, 30, 115, 255)));

    // The same from the PNG file: the box's centre is at pixel ((300-81)*s, 1280-300*s).
    const std::string file = assets.dir() + "/shot.png";
    ASSERT_TRUE(s.screenshot(file));
    SDL_Surface* loaded = IMG_Load(file.c_str());
    ASSERT_NE(loaded, nullptr);
    // Fixes the byte order in memory to R, G, B, A whatever format the PNG loads as, which the
    // reads from p rely on.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    EXPECT_EQ(rgba->w, 720);
    EXPECT_EQ(rgba->h, 1280);
    const float scale = 1280.f / 2272;
    // Design y grows upwards and image rows downwards, hence the subtraction. The result is column
    // 123, row 1110; the dot is about 28 pixels wide, so dropping the fraction does no harm.
    const int px = int((300 - 81) * scale), py = int(1280 - 300 * scale);
    // Rows are stepped by pitch, since a surface may pad them beyond w * 4 bytes.
    const auto* p = static_cast<const std::uint8_t*>(rgba->pixels) + py * rgba->pitch + px * 4;
    EXPECT_TRUE(colourIs(Color4B(p[0], p[1], p[2], 255), green));
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(loaded);
}

TEST_F(ScreenshotTest, FadeGoesThroughBlackAndFlipNarrowsTheScene)
{
    s.run(build());
    s.director()->replaceScene(TransitionFade::create(1.0f, build()));
    s.frames(1);
    // One frame has already run, so its step is taken off to land on 0.5 s in total.
    s.advance(0.5f - s.step()); // halfway: fully black
    EXPECT_TRUE(colourIs(s.pixelAt(720, 1136), Color4B(0, 0, 0, 255)));
    s.advance(0.6f);
    EXPECT_TRUE(colourIs(s.pixelAt(720, 1136), red));

    s.director()->replaceScene(TransitionFlipX::create(1.0f, build()));
    s.frames(1);
    s.advance(0.4f - s.step()); // the old scene turned to cos(0.4 pi) ~ 31% of its width
    EXPECT_TRUE(colourIs(s.pixelAt(720, 1136), red));
    // About 31% of 1440 is 445 units, roughly x 497 to 943 around the centre, so x = 200 lies
    // beside the turned scene but still on the screen.
    EXPECT_TRUE(colourIs(s.pixelAt(200, 1136), Color4B(0, 0, 0, 255)));
}

TEST_F(ScreenshotTest, LabelDrawsItsTextInItsColour)
{
    const std::string font = enginetest::fontPath();
    if (font.empty())
        GTEST_SKIP() << "no font";
    Scene* scene = build();
    Label* label = Label::createWithTTF("MMMM", font, 200);
    label->setColor(Color3B(255, 255, 255));
    label->setPosition(720, 1136);
    scene->addChild(label);
    s.run(scene);
    EXPECT_GT(label->getContentSize().width, 200);
    // Some pixel along the middle line of the label is white.
    bool white = false;
    const Rect box = label->getBoundingBox();
    // The middle line crosses the upright strokes of the letters. Steps of 4 units are about 2
    // pixels, fine enough to hit a stroke at this size, and the search stops at the first white
    // pixel.
    for (float x = box.getMinX(); x < box.getMaxX() && !white; x += 4)
        white = near(s.pixelAt(x, 1136), Color4B(255, 255, 255, 255), 20);
    EXPECT_TRUE(white);
}

TEST_F(ScreenshotTest, MissingPicturesGiveNullOrAnEmptySprite)
{
    EXPECT_EQ(Sprite::create("nope.png"), nullptr);
    EXPECT_EQ(Sprite::create(""), nullptr);
    Scene* scene = build();
    s.run(scene);
    // Changing to a missing image keeps the sprite where it was, drawing nothing.
    EXPECT_FALSE(half->setTexture(""));
    EXPECT_EQ(half->getPosition(), Vec2(1000, 1800));
    EXPECT_TRUE(colourIs(s.pixelAt(1000, 1800), red));
    // The emptied sprite can be used again, and its size follows the new picture: 50 x 50 instead
    // of 200 x 200.
    EXPECT_TRUE(half->setTexture("dot.png"));
    EXPECT_EQ(half->getContentSize(), Size(50, 50));
}

// A picture stored smaller than it is drawn (the browser's copy): design-sizes.txt of
// the asset root gives its design size, which the sprite takes and fills on screen.
TEST_F(ScreenshotTest, APictureListedWithADesignSizeIsDrawnAtIt)
{
    const std::string file = assets.image("small.png", 100, 50, blue);
    std::ofstream(assets.dir() + "/design-sizes.txt") << "other.png 10 10\n" << file << " 400 200\n";
    Scene* scene = Scene::create();
    Sprite* sprite = Sprite::create(file);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize().width, 400);
    EXPECT_EQ(sprite->getContentSize().height, 200);
    sprite->setPosition(720, 1136);
    scene->addChild(sprite);
    s.run(scene);
    EXPECT_TRUE(colourIs(s.pixelAt(720 - 190, 1136 + 90), blue)); // near its design corner
    EXPECT_FALSE(colourIs(s.pixelAt(720 - 210, 1136), blue));     // just outside it
    int w = 0, h = 0;
    EXPECT_FALSE(engine::Assets::designSize("unlisted.png", w, h));
}

// The browser's pictures are written in another format under another name: the
// fourth field of design-sizes.txt names the file that holds the picture.
TEST_F(ScreenshotTest, APictureStoredUnderAnotherNameIsLoadedFromIt)
{
    const std::string stored = assets.image("stored-as.png", 100, 50, blue);
    std::ofstream(assets.dir() + "/design-sizes.txt") << "images/wanted.jpg 400 200 " << stored << "\n";
    Scene* scene = Scene::create();
    Sprite* sprite = Sprite::create("images/wanted.jpg");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(400, 200));
    sprite->setPosition(720, 1136);
    scene->addChild(sprite);
    s.run(scene);
    EXPECT_TRUE(colourIs(s.pixelAt(720, 1136), blue));
    EXPECT_EQ(engine::Assets::storedAs("images/wanted.jpg"), stored);
    EXPECT_EQ(engine::Assets::storedAs("unlisted.png"), "unlisted.png");
}
