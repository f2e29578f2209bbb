#include "engine/ui/Director.h"
#include "engine/ui/Action.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Transition.h"

#include "engine/core/MainQueue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

std::vector<std::string> events;

// Records its enter/exit steps and destruction, and every touch that reaches it.
class Stage : public Scene {
public:
    explicit Stage(std::string tag) : tag_(std::move(tag)) {}
    static Stage* make(const std::string& tag) { return createAutoreleased<Stage>(tag); }
    bool init() override
    {
        if (!Scene::init())
            return false;
        auto* l = EventListenerTouchOneByOne::create();
        // The listener is registered with this scene as its node, and returning true claims the
        // touch; together with swallowing, this keeps it from listeners further down.
        l->onTouchBegan = [this](Touch*, Event*) {
            events.push_back(tag_ + " touch");
            return true;
        };
        l->setSwallowTouches(true);
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, this);
        return true;
    }
    void onEnter() override
    {
        Scene::onEnter();
        events.push_back(tag_ + " enter");
    }
    void onExit() override
    {
        Scene::onExit();
        events.push_back(tag_ + " exit");
    }
    ~Stage() override { events.push_back(tag_ + " gone"); }
    std::string className() const override { return tag_; }

private:
    std::string tag_;
};

class DirectorTest : public ::testing::Test {
protected:
    // The list is global, so it is emptied before each test. This also drops entries that the
    // previous test's scenes added while its session was torn down.
    void SetUp() override { events.clear(); }
    HeadlessSession s;
};

} // namespace

TEST_F(DirectorTest, ReplaceWithFadeRunsEnterAtTheStartAndExitAtTheEnd)
{
    s.run(Stage::make("A"));
    EXPECT_EQ(events, (std::vector<std::string>{"A enter"}));
    events.clear();

    s.director()->replaceScene(TransitionFade::create(0.5f, Stage::make("B")));
    EXPECT_EQ(s.sceneName(), "A"); // switches wait for the next frame
    s.frames(1);
    EXPECT_EQ(s.sceneName(), "TransitionFade");
    EXPECT_EQ(events, (std::vector<std::string>{"B enter"}));

    s.tap(10, 10); // held back: neither scene sees it
    // 0.4 s is 24 frames, which with the starting frame makes 25 of the 30 that a 0.5 s fade
    // lasts. The next 0.1 s adds 6 and takes it past the end.
    s.advance(0.4f);
    EXPECT_EQ(s.sceneName(), "TransitionFade");
    s.advance(0.1f);
    EXPECT_EQ(s.sceneName(), "B");
    // The old scene leaves and is destroyed only when the fade ends, although the new one entered
    // on its first frame.
    EXPECT_EQ(events, (std::vector<std::string>{"B enter", "A exit", "A gone"}));
    s.tap(10, 10);
    EXPECT_EQ(events.back(), "B touch");
}

TEST_F(DirectorTest, ATransitionLastsItsTimeInWholeFrames)
{
    s.run(Stage::make("A"));
    for (float seconds : {1.0f, 0.5f, 0.1f}) {
        s.director()->replaceScene(TransitionFade::create(seconds, Stage::make("B")));
        // The frame that starts the switch is the transition's first frame.
        const int frames = static_cast<int>(std::lround(seconds * 60));
        s.frames(1);
        EXPECT_EQ(s.sceneName(), "TransitionFade") << seconds;
        s.frames(frames - 2);
        EXPECT_EQ(s.sceneName(), "TransitionFade") << seconds;
        s.frames(1);
        EXPECT_EQ(s.sceneName(), "B") << seconds;
    }
}

TEST_F(DirectorTest, PushRunsTheExitOfTheSceneBelowWhenThePushEndsAndPopReturnsToIt)
{
    Stage* game = Stage::make("Game");
    s.run(game);
    events.clear();
    s.director()->pushScene(TransitionMoveInB::create(0.1f, Stage::make("Setting")));
    s.frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"Setting enter"}));
    s.advance(0.1f);
    EXPECT_EQ(s.sceneName(), "Setting");
    // "Game gone" is absent because the stack keeps the lower scene alive, which is what lets the
    // pop return to the same object.
    EXPECT_EQ(events, (std::vector<std::string>{"Setting enter", "Game exit"}));
    EXPECT_EQ(s.director()->sceneStackSize(), 2u);

    events.clear();
    s.director()->popScene();
    s.frames(1);
    EXPECT_EQ(s.scene(), game); // the same object, not a new one
    EXPECT_EQ(events, (std::vector<std::string>{"Setting exit", "Setting gone", "Game enter"}));
    s.tap(5, 5);
    EXPECT_EQ(events.back(), "Game touch");
}

TEST_F(DirectorTest, StoppedLoopRunsNoActionsAndNoQueuedWork)
{
    Stage* a = Stage::make("A");
    s.run(a);
    int calls = 0;
    // The action and the posted closure share one counter, so 0 means that neither ran and 2 that
    // each ran once.
    a->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([&] { ++calls; })}));
    MainQueue::instance().post([&] { ++calls; });
    s.director()->stopAnimation();
    // A full second is ten times the action's delay, so it would have fired had the loop been
    // running.
    s.advance(1.0f);
    EXPECT_EQ(calls, 0);
    s.director()->startAnimation();
    s.advance(0.1f);
    EXPECT_EQ(calls, 2);
}

TEST_F(DirectorTest, ActionTimingAtFixedFrameSteps)
{
    Stage* a = Stage::make("A");
    s.run(a);
    int calledAt = -1;
    int frame = 0;
    a->runAction(Sequence::create({DelayTime::create(2.0f), CallFunc::create([&] { calledAt = frame; })}));
    // The counter is set before the frame runs, so the callback reads the number of the frame it
    // fires in. The bound of 130 ends the loop if it never fires.
    for (frame = 1; frame <= 130 && calledAt < 0; ++frame)
        s.frames(1);
    EXPECT_EQ(calledAt, 120); // 2 s at 1/60 s, not one frame late

    // Countdown number: fade in 0.1 s, hold 0.7 s, fade out 0.1 s.
    Node* n = Node::create();
    a->addChild(n);
    n->runAction(Sequence::create({FadeIn::create(0.1f), DelayTime::create(0.7f), FadeOut::create(0.1f)}));
    // The fade-in makes the node transparent as soon as the action starts, before any frame has
    // run.
    EXPECT_EQ(n->getOpacity(), 0);
    s.advance(0.05f);
    // After 3 of the 6 fade frames the opacity is half of 255, about 128; the tolerance of 2
    // covers rounding.
    EXPECT_NEAR(n->getOpacity(), 128, 2);
    s.advance(0.05f);
    EXPECT_EQ(n->getOpacity(), 255);
    s.advance(0.7f);
    EXPECT_EQ(n->getOpacity(), 255);
    s.advance(0.1f);
    EXPECT_EQ(n->getOpacity(), 0);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(n->getParent(), a); // stays in the scene, transparent
}

TEST_F(DirectorTest, AutoreleasedObjectsLiveUntilTheEndOfTheFrame)
{
    struct Probe : Ref {
        explicit Probe(bool* gone) : gone_(gone) {}
        ~Probe() override { *gone_ = true; }
        bool* gone_;
    };
    s.run(Stage::make("A"));
    bool first = false, second = false;
    // The probes are made in posted work so that they are created inside a running frame, ahead of
    // the release at its end.
    MainQueue::instance().post([&] {
        (new Probe(&first))->autorelease();
        (new Probe(&second))->autorelease();
        EXPECT_FALSE(first); // both still alive inside the frame
        EXPECT_FALSE(second);
    });
    s.frames(1);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

TEST_F(DirectorTest, RemovedNodeStopsItsActions)
{
    Stage* a = Stage::make("A");
    s.run(a);
    Node* n = Node::create();
    a->addChild(n);
    int calls = 0;
    n->runAction(Sequence::create({DelayTime::create(0.1f), CallFunc::create([&] { ++calls; })}));
    // The removal comes before any frame has run, and the 0.5 s that follow are five times the
    // delay, so an action still running would have raised calls.
    n->removeFromParent();
    s.advance(0.5f);
    EXPECT_EQ(calls, 0);
}
