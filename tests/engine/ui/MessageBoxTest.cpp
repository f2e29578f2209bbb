// The in-game message box, the script driver's press-ok and dump.
#include "engine/core/Log.h"
#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Button.h"
#include "engine/ui/Director.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Label.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scene.h"
#include "engine/ui/SceneDump.h"
#include "engine/ui/ScriptDriver.h"
#include "engine/ui/Sprite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace engine;

namespace {

// A scene that counts the touches that reach it.
class Counting : public Scene {
public:
    bool init() override
    {
        if (!Scene::init())
            return false;
        auto* l = EventListenerTouchOneByOne::create();
        // Counts began events alone, so one tap adds one however it moves or ends.
        l->onTouchBegan = [this](Touch*, Event*) {
            ++touches;
            return true;
        };
        l->setSwallowTouches(true);
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, this);
        return true;
    }
    int touches = 0;
};

// Goes through world space, so the result can be passed to tap() however deeply the node is
// nested.
Vec2 centreOf(Node* n)
{
    return n->convertToWorldSpace(Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
}

} // namespace

TEST(MessageBox, IsModalKeepsTheLoopRunningAndItsButtonClosesIt)
{
    enginetest::TempAssets assets;
    HeadlessSession s;
    MessageBoxStyle style;
    style.font = enginetest::fontPath();
    style.buttonImage = assets.image("ok.png", 200, 100, {0, 200, 0, 255});
    style.plateImage = assets.image("plate.png", 100, 100, {250, 240, 210, 255});
    setMessageBoxStyle(style);
    auto* scene = createAutoreleased<Counting>();
    s.run(scene);
    clearMessageBoxHistory();

    int closed = 0;
    engine::flushLog(); // the log writes standard output from its own thread
    ::testing::internal::CaptureStdout();
    messageBox("Connection to the game was lost", "", [&] { ++closed; });
    engine::flushLog(); // the log writes standard output from its own thread
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "MESSAGE BOX: Connection to the game was lost\n");
    ASSERT_EQ(messageBoxHistory().size(), 1u);
    Node* box = shownMessageBox();
    ASSERT_NE(box, nullptr);

    // Frames go on behind the box; touches beside its button reach neither the scene
    // nor the box's step.
    const double before = Director::getInstance()->getTime();
    s.frames(30);
    EXPECT_GT(Director::getInstance()->getTime(), before + 0.4);
    s.tap(100, 100);
    EXPECT_EQ(scene->touches, 0);
    EXPECT_EQ(closed, 0);
    if (!style.font.empty()) {
        std::vector<Label*> labels;
        for (Node* n : box->getChildren())
            if (auto* l = dynamic_cast<Label*>(n))
                labels.push_back(l);
        ASSERT_EQ(labels.size(), 1u);
        std::string text = labels[0]->getString();
        std::replace(text.begin(), text.end(), '\n', ' '); // wrapped to the plate
        EXPECT_EQ(text, "Connection to the game was lost");
    }

    Button* ok = nullptr;
    for (Node* n : box->getChildren())
        if (auto* b = dynamic_cast<Button*>(n))
            ok = b;
    ASSERT_NE(ok, nullptr);
    const Vec2 at = centreOf(ok);
    s.tap(at.x, at.y);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(shownMessageBox(), nullptr);
    s.tap(100, 100);
    EXPECT_EQ(scene->touches, 1); // the scene has its touches back
    EXPECT_FALSE(pressMessageBoxButton());
    setMessageBoxStyle({});
}

// Needs a real font, because wrapping depends on measured glyph widths. The text must contain a
// line break and stay within 1100 of the 1440 design units.
TEST(MessageBox, LongTextsAreWrappedToThePlate)
{
    const std::string font = enginetest::fontPath();
    if (font.empty())
        GTEST_SKIP() << "no font";
    HeadlessSession s;
    MessageBoxStyle style;
    style.font = font;
    setMessageBoxStyle(style);
    s.run(Scene::create());
    messageBox("The game server cannot be reached. Check your connection and try again.", "");
    Node* box = shownMessageBox();
    ASSERT_NE(box, nullptr);
    for (Node* n : box->getChildren())
        if (auto* l = dynamic_cast<Label*>(n)) {
            EXPECT_NE(l->getString().find('\n'), std::string::npos);
            EXPECT_LE(l->getContentSize().width, 1100.f);
        }
    // Without a button picture a tap anywhere closes the box.
    s.tap(720, 1136);
    EXPECT_EQ(shownMessageBox(), nullptr);
    setMessageBoxStyle({});
}

// Two scripts run here. The first dumps the scene before the box exists and then waits for the
// box; the second meets no box and has to fail by its own time limit. The dump is checked
// afterwards, from the text read during the first run.
TEST(ScriptDriverRun, PressOkWaitsForABoxAndDumpWritesTheSceneTree)
{
    enginetest::TempAssets assets;
    HeadlessSession s;
    MessageBoxStyle style;
    style.buttonImage = assets.image("ok.png", 200, 100, {0, 200, 0, 255});
    setMessageBoxStyle(style);
    Scene* scene = Scene::create();
    Sprite* pic = Sprite::create(assets.image("pic.png", 40, 20, {9, 9, 9, 255}));
    ASSERT_NE(pic, nullptr);
    pic->setPosition(300, 400);
    pic->setOpacity(100);
    scene->addChild(pic);
    s.run(scene);
    int closed = 0;
    // The box appears half a second in, well inside the 5 s that press-ok allows, so the command
    // has to wait over many frames rather than look once.
    Director::getInstance()->getScheduler()->scheduleOnce([&] { messageBox("Hello", "", [&] { ++closed; }); }, 0.5f);

    const std::string file = (std::filesystem::path(assets.dir()) / "dump.json").string();
    auto script = ScriptDriver::fromText("dump " + file + "\npress-ok 5\n");
    std::string dumped;
    // The tick comes before the frame, as in an application loop. The cap of 600 frames is about
    // 10 s, longer than the press-ok limit, so a box that never came would end the script as
    // Failed before the loop gives up.
    for (int i = 0; i < 600 && script->tick(s.step()) == ScriptDriver::Status::Running; ++i) {
        // The tick in the loop condition writes the file, and press-ok keeps the script running,
        // so the body gets to read it. Once dumped holds text, the file is not read again.
        if (dumped.empty() && std::filesystem::exists(file)) {
            std::ifstream in(file);
            dumped.assign(std::istreambuf_iterator<char>(in), {});
        }
        s.frames(1);
    }
    EXPECT_EQ(script->status(), ScriptDriver::Status::Finished) << script->error();
    EXPECT_EQ(closed, 1);

    const auto tree = nlohmann::json::parse(dumped);
    EXPECT_EQ(tree["class"], "Scene");
    ASSERT_EQ(tree["children"].size(), 1u);
    const auto& node = tree["children"][0];
    EXPECT_EQ(node["class"], "Sprite");
    // The dump gives the name passed to Sprite::create, not the path inside the temporary folder,
    // so it does not change from run to run.
    EXPECT_EQ(node["image"], "pic.png");
    EXPECT_FLOAT_EQ(node["x"].get<float>(), 300);
    EXPECT_FLOAT_EQ(node["y"].get<float>(), 400);
    EXPECT_EQ(node["visible"], true);
    EXPECT_EQ(node["opacity"], 100);
    EXPECT_TRUE(node["children"].empty());

    // A box shown over the scene is part of the dump; none shown: press-ok times out.
    messageBox("Again", "");
    const auto withBox = nlohmann::json::parse(dumpScene());
    // The picture is still the first child; the box follows it as the second.
    ASSERT_EQ(withBox["children"].size(), 2u);
    EXPECT_EQ(withBox["children"][1]["class"], "MessageBoxPanel");
    // Closes the box just dumped, otherwise the next press-ok would find it and succeed.
    pressMessageBoxButton();
    // A limit of 0.2 s is about 12 frames, far below the cap of 100. The second argument is the
    // script name that the error message must quote.
    auto none = ScriptDriver::fromText("press-ok 0.2\n", "none.txt");
    for (int i = 0; i < 100 && none->tick(s.step()) == ScriptDriver::Status::Running; ++i)
        s.frames(1);
    EXPECT_EQ(none->status(), ScriptDriver::Status::Failed);
    EXPECT_NE(none->error().find("none.txt line 1"), std::string::npos);
    setMessageBoxStyle({});
}
