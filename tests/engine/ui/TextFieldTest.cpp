#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Headless.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Utf8.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Utf8, CountsAndCutsByCodePoint)
{
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xBB"; // a é € 🐻
    EXPECT_EQ(utf8::length(mixed), 4u);
    EXPECT_EQ(utf8::prefix(mixed, 2), "a\xC3\xA9");
    EXPECT_EQ(utf8::prefix(mixed, 9), mixed);
    EXPECT_EQ(utf8::dropLast(mixed), "a\xC3\xA9\xE2\x82\xAC");
    // A lone continuation byte or a cut-off sequence counts as one character.
    EXPECT_EQ(utf8::length("\x80\xE2\x82"), 3u);
}

class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        font = enginetest::fontPath();
        if (font.empty())
            GTEST_SKIP() << "no TrueType font installed";
        scene = Scene::create();
        // The recipe the menus use: a 29-character field on a field picture.
        Sprite* pic = Sprite::create(assets.image("field.png", 900, 160, {255, 255, 255, 255}));
        pic->setPosition(720, 1638);
        scene->addChild(pic);
        field = TextField::create("", font, 60);
        field->setMaxLengthEnabled(true);
        field->setMaxLength(29);
        field->setTextHorizontalAlignment(TextHAlignment::Left);
        field->setTextVerticalAlignment(TextVAlignment::Center);
        field->setTouchAreaEnabled(true);
        field->setTouchSize(Size(812, 141));
        field->setTextAreaSize(Size(812, 141));
        field->setContentSize(Size(812, 141));
        field->setCursorEnabled(true);
        field->setPosition(pic->getBoundingBox().size.width / 2, pic->getBoundingBox().size.height / 2);
        pic->addChild(field);
        session.run(scene);
    }
    enginetest::TempAssets assets;
    HeadlessSession session;
    std::string font;
    Scene* scene = nullptr;
    TextField* field = nullptr;
};

TEST_F(TextFieldTest, MaximumLengthCountsCharactersNotBytes)
{
    session.tap(720, 1638);
    ASSERT_TRUE(field->isAttached());
    const std::string bear = "\xF0\x9F\x90\xBB"; // 4 bytes, one character
    std::string many;
    for (int i = 0; i < 28; ++i)
        many += "\xC3\xA9";
    ASSERT_TRUE(session.type(many));
    ASSERT_TRUE(session.type(bear + bear + "x")); // only the first bear fits
    EXPECT_EQ(field->getStringLength(), 29u);
    EXPECT_EQ(field->getString(), many + bear);
    session.type("more");
    EXPECT_EQ(field->getString(), many + bear);
    session.director()->keyBackspace(); // removes the whole 4-byte character
    EXPECT_EQ(field->getString(), many);
    field->setString(many + "abc"); // setString is cut too
    EXPECT_EQ(field->getStringLength(), 29u);
}

TEST_F(TextFieldTest, TapAnywhereInTheTouchAreaOpensTheKeyboardAndEnterClosesIt)
{
    // Far right inside the 812 x 141 area, well past the (empty) text.
    session.tap(720 + 400, 1638 + 60);
    EXPECT_TRUE(field->isAttached());
    EXPECT_EQ(TextField::attachedField(), field);
    session.type("Ann");
    session.director()->keyEnter();
    EXPECT_FALSE(field->isAttached());
    EXPECT_FALSE(session.type("x")); // no keyboard open
    EXPECT_EQ(field->getString(), "Ann");

    session.tap(720 + 420, 1638); // just outside the touch area
    EXPECT_FALSE(field->isAttached());
    session.tap(720, 1638);
    field->detachWithIME(); // what a scene does before reading the text
    EXPECT_EQ(TextField::attachedField(), nullptr);
}

TEST_F(TextFieldTest, LongTextStaysInsideTheFieldShowingItsEnd)
{
    field->setTextColor(Color4B(0, 0, 0, 255));
    session.tap(720, 1638);
    session.type(std::string(29, 'W'));
    session.frames(1);
    auto dark = [&](float x0, float x1) {
        for (float x = x0; x < x1; x += 2)
            for (float y = 1600; y < 1680; y += 4)
                if (session.pixelAt(x, y).r < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(dark(720 + 300, 720 + 400));  // the end of the text, inside the area
    EXPECT_FALSE(dark(720 + 410, 720 + 440)); // right of the 812-wide area: clipped
    EXPECT_FALSE(dark(720 - 440, 720 - 410)); // left of it
}
