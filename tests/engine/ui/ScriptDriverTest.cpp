#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Application.h"
#include "engine/ui/Button.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Scene.h"
#include "engine/ui/ScriptDriver.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Transition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace engine;

namespace {

// Exists for its class name, which wait-scene looks for.
class Next : public Scene {};

// Records every touch it receives with its exact location.
class Pad : public Scene {
public:
    bool init() override
    {
        if (!Scene::init())
            return false;
        auto* l = EventListenerTouchOneByOne::create();
        // note() returns true, which claims the touch; without that the moved and ended callbacks
        // would not follow.
        l->onTouchBegan = [this](Touch* t, Event*) { return note("down", t); };
        l->onTouchMoved = [this](Touch* t, Event*) { note("move", t); };
        l->onTouchEnded = [this](Touch* t, Event*) { note("up", t); };
        l->setSwallowTouches(true);
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, this);
        return true;
    }
    bool note(const char* what, Touch* t)
    {
        char buf[64];
        // %g drops trailing zeros, so 200 is logged as "200" and 100.5 as "100.5", the form the
        // expected lists use.
        std::snprintf(buf, sizeof buf, "%s %g %g", what, double(t->getLocation().x), double(t->getLocation().y));
        log.push_back(buf);
        return true;
    }
    std::vector<std::string> log;
};

// Runs a script frame by frame like the application loop does.
ScriptDriver::Status runScript(ScriptDriver& script, HeadlessSession& s, int maxFrames = 2000)
{
    for (int i = 0; i < maxFrames; ++i) {
        const auto status = script.tick(s.step());
        if (status != ScriptDriver::Status::Running)
            return status;
        s.frames(1);
    }
    // Reached when the frames run out; the status is then still Running, which fails the callers'
    // expectations instead of hanging the test.
    return script.status();
}

} // namespace

TEST(ScriptDriverParse, UnreadableLinesFailNamingTheLine)
{
    const char* bad[] = {"tap 1",   "tap 1 2 3",  "tap x 2",  "drag 0 0 1 1 0", "drag 0 0 1 1 2.5",  "key space",
                         "wait",    "wait -1",    "wait inf", "tap nan 2",      "drag 0 0 1 1 1e12", "wait-scene",
                         "fly 1 2", "screenshot", "quit now"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        auto script = ScriptDriver::fromText(std::string("# header\n\n") + line + "\n", "t.txt");
        EXPECT_EQ(script->status(), ScriptDriver::Status::Failed);
        EXPECT_EQ(script->exitCode(), 1);
        EXPECT_NE(script->error().find("t.txt line 3"), std::string::npos) << script->error();
        EXPECT_NE(script->error().find(line), std::string::npos);
    }
    auto good = ScriptDriver::fromText("tap 1.5 -2\ndrag 0 0 10 10 3\ndown 1 1\nmove 2 2\nup 3 3\ntype  two words\n"
                                       "key enter\nkey backspace\nwait 0.5\nwait-scene Home\nwait-scene Home 3\n"
                                       "screenshot /tmp/a b.png\nbackground\nforeground\n# c\nquit\n");
    EXPECT_EQ(good->status(), ScriptDriver::Status::Running) << good->error();
}

TEST(ScriptDriverRun, DragSendsEvenlySpacedMovesInDesignUnits)
{
    HeadlessSession s;
    Pad* pad = createAutoreleased<Pad>();
    s.run(pad);
    // Four steps over (40, -100) give moves of (10, -25). The last move lands on the end point and
    // the release repeats it; the fractions show that coordinates are not rounded.
    auto script = ScriptDriver::fromText("drag 100.5 200 140.5 100 4\ntap 7.25 8\nquit\n");
    EXPECT_EQ(runScript(*script, s), ScriptDriver::Status::Finished);
    EXPECT_TRUE(script->quitRequested());
    EXPECT_EQ(script->exitCode(), 0);
    const std::vector<std::string> expected = {"down 100.5 200", "move 110.5 175", "move 120.5 150", "move 130.5 125",
                                               "move 140.5 100", "up 140.5 100",   "down 7.25 8",    "up 7.25 8"};
    EXPECT_EQ(pad->log, expected);
}

TEST(ScriptDriverRun, WaitSceneFollowsTheSceneAndTimesOut)
{
    enginetest::TempAssets assets;
    HeadlessSession s;
    Scene* first = Scene::create();
    Button* b = Button::create(assets.image("b.png", 100, 100, {1, 2, 3, 255}));
    b->setPosition(720, 1136);
    b->addTouchEventListener([](Ref*, Widget::TouchEventType t) {
        // A tap reports more than one event type; reacting to the end alone replaces the scene
        // once.
        if (t == Widget::TouchEventType::ENDED)
            Director::getInstance()->replaceScene(TransitionFade::create(0.5f, createAutoreleased<Next>()));
    });
    first->addChild(b);
    s.run(first);
    // The 2 s limit leaves room for the 0.5 s fade before Next is the running scene.
    auto ok = ScriptDriver::fromText("wait-scene Scene\ntap 720 1136\nwait-scene Next 2\n");
    EXPECT_EQ(runScript(*ok, s), ScriptDriver::Status::Finished);
    EXPECT_FALSE(ok->quitRequested());

    auto late = ScriptDriver::fromText("# only a comment\nwait-scene Home 0.5\n", "late.txt");
    int frames = 0;
    while (late->tick(s.step()) == ScriptDriver::Status::Running) {
        s.frames(1);
        ++frames;
    }
    EXPECT_EQ(late->status(), ScriptDriver::Status::Failed);
    // 0.5 s at 1/60 s a frame. The tick that reports the timeout ends the loop before its frame is
    // counted.
    EXPECT_EQ(frames, 30);
    EXPECT_NE(late->error().find("late.txt line 2"), std::string::npos);
    EXPECT_NE(late->error().find("Next"), std::string::npos); // names the scene that runs instead
}

TEST(ScriptDriverRun, TypeGoesToTheOpenFieldAndFailsWithoutOne)
{
    const std::string font = enginetest::fontPath();
    if (font.empty())
        GTEST_SKIP() << "no font";
    HeadlessSession s;
    Scene* scene = Scene::create();
    TextField* f = TextField::create("name", font, 60);
    f->setTextAreaSize(Size(400, 100));
    f->setPosition(720, 1136);
    scene->addChild(f);
    s.run(scene);
    auto script = ScriptDriver::fromText("tap 720 1136\ntype Ann Lee \nkey backspace\nkey enter\ntype x\n");
    EXPECT_EQ(runScript(*script, s), ScriptDriver::Status::Failed);
    EXPECT_EQ(f->getString(), "Ann Lee");
    EXPECT_NE(script->error().find("line 5"), std::string::npos);
}

namespace {
// Logs the life cycle calls in order. It stops the animation in the background, so the script has
// to keep advancing while the director is stopped.
class ScriptedApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        Director* d = Director::getInstance();
        d->setView(View::create("BurrowRun"));
        d->getView()->setDesignResolutionSize(1440, 2272, ResolutionPolicy::Cover);
        d->runWithScene(createAutoreleased<Pad>());
        return true;
    }
    void applicationDidEnterBackground() override
    {
        steps.push_back("background");
        Director::getInstance()->stopAnimation();
    }
    void applicationWillEnterForeground() override
    {
        steps.push_back("foreground");
        Director::getInstance()->startAnimation();
    }
    void applicationWillTerminate() override { steps.push_back("terminate"); }
    std::vector<std::string> steps;
};
} // namespace

TEST(ScriptDriverRun, ApplicationRunsAScriptHeadlessToItsExitStatus)
{
    char pattern[] = "/tmp/engine-script-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    RunOptions o;
    o.headless = true;
    o.realTime = false;
    o.storePath = dir + "/store.json";

    ScriptedApp app;
    // The wait between background and foreground must still run out. The tap after quit is valid
    // but comes too late to matter, since quit ends the run with status 0.
    o.scriptFile = write("ok.txt", "wait-scene Pad\nbackground\nwait 0.1\nforeground\nscreenshot " + dir +
                                       "/s.png\nquit\ntap 1 1\n");
    EXPECT_EQ(app.run(o), 0);
    // Compared before the later runs, which use the same app object and would add to the list.
    EXPECT_EQ(app.steps, (std::vector<std::string>{"background", "foreground", "terminate"}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/s.png"));

    // Three kinds of failure must give the same exit status 1: a timeout while running, a line
    // that does not parse, and a script file that does not exist.
    o.scriptFile = write("bad.txt", "wait-scene Home 0.2\n");
    EXPECT_EQ(app.run(o), 1);
    o.scriptFile = write("unreadable.txt", "tap 1\n");
    EXPECT_EQ(app.run(o), 1);
    o.scriptFile = dir + "/missing.txt";
    EXPECT_EQ(app.run(o), 1);
    std::filesystem::remove_all(dir);
}
