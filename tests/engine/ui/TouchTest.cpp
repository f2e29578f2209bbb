#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Button.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Menu.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"

#include <gtest/gtest.h>

using namespace engine;
using Type = Widget::TouchEventType;

namespace {

// A scene with a swallowing scene-wide listener that records what reaches it.
class TouchScene : public Scene {
public:
    bool init() override
    {
        if (!Scene::init())
            return false;
        auto* l = EventListenerTouchOneByOne::create();
        // Returning true claims the touch, and the moved and ended callbacks come only for a
        // claimed touch. Only x is logged, cut to an int, which is enough to tell the taps apart.
        l->onTouchBegan = [this](Touch* t, Event*) {
            log.push_back("scene began " + std::to_string(int(t->getLocation().x)));
            return true;
        };
        l->onTouchMoved = [this](Touch*, Event*) { log.push_back("scene moved"); };
        l->onTouchEnded = [this](Touch*, Event*) { log.push_back("scene ended"); };
        l->setSwallowTouches(true);
        // Bound to the scene node itself, so listeners on its children, which are drawn in front,
        // are asked first.
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, this);
        return true;
    }
    std::vector<std::string> log;
};

const char* name(Type t)
{
    switch (t) {
    case Type::BEGAN:
        return "began";
    case Type::MOVED:
        return "moved";
    case Type::ENDED:
        return "ended";
    case Type::CANCELED:
        return "cancelled";
    }
    return "?";
}

class TouchTest : public ::testing::Test {
protected:
    // The picture is 200 x 100 and centred on the position, so a button at (500, 500) takes
    // touches for x from 400 to 600 and y from 450 to 550. The listener keeps its own copy of the
    // tag, and its entries go to the scene's log.
    Button* addButton(const std::string& tag, float x, float y)
    {
        Button* b = Button::create(assets.image("b.png", 200, 100, {255, 0, 0, 255}));
        b->setPosition(x, y);
        b->addTouchEventListener([this, tag](Ref*, Type t) { scene->log.push_back(tag + " " + name(t)); });
        scene->addChild(b);
        return b;
    }
    enginetest::TempAssets assets;
    // Members are built in the order they are declared, so the session exists before the scene's
    // init asks the Director for its dispatcher.
    HeadlessSession session;
    TouchScene* scene = createAutoreleased<TouchScene>();
};

} // namespace

TEST_F(TouchTest, FrontMostElementSeesTheTouchFirstAndSwallowsIt)
{
    addButton("back", 500, 500);
    addButton("front", 550, 500); // overlaps the first, added later: in front
    session.run(scene);

    session.tap(560, 500); // inside both
    session.tap(420, 500); // only the back button
    session.tap(100, 100); // nothing claims it: the scene's listener
    const std::vector<std::string> expected = {"front began", "front ended",     "back began",
                                               "back ended",  "scene began 100", "scene ended"};
    EXPECT_EQ(scene->log, expected);
}

TEST_F(TouchTest, ButtonEventTypes)
{
    struct Case {
        const char* what;
        std::vector<Vec2> path; // down, moves..., up
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"lift inside", {{500, 500}, {510, 505}, {520, 500}}, {"b began", "b moved", "b ended"}},
        {"slide off and lift outside", {{500, 500}, {900, 500}, {900, 500}}, {"b began", "b moved", "b cancelled"}},
        {"slide off and back in",
         {{500, 500}, {900, 500}, {500, 500}, {500, 500}},
         {"b began", "b moved", "b moved", "b ended"}},
        {"down outside", {{900, 900}, {500, 500}, {500, 500}}, {"scene began 900", "scene moved", "scene ended"}},
    };
    addButton("b", 500, 500);
    session.run(scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->log.clear();
        session.down(c.path.front().x, c.path.front().y);
        for (std::size_t i = 1; i + 1 < c.path.size(); ++i)
            session.move(c.path[i].x, c.path[i].y);
        session.up(c.path.back().x, c.path.back().y);
        session.frames(1);
        EXPECT_EQ(scene->log, c.expected);
    }
}

TEST_F(TouchTest, DisabledOrInvisibleButtonsLetTouchesThrough)
{
    Button* b = addButton("b", 500, 500);
    session.run(scene);
    b->setEnabled(false);
    session.tap(500, 500);
    b->setEnabled(true);
    b->setVisible(false);
    session.tap(500, 500);
    b->setVisible(true);
    b->setOpacity(0); // transparent but enabled still takes touches
    session.tap(500, 500);
    const std::vector<std::string> expected = {"scene began 500", "scene ended", "scene began 500",
                                               "scene ended",     "b began",     "b ended"};
    EXPECT_EQ(scene->log, expected);
}

// The spy does not ask to swallow, so both listeners claim the same touch and both get its end,
// the front one first each time.
TEST_F(TouchTest, NonSwallowingListenerSharesTheTouch)
{
    // An empty node will do, since the spy's began callback accepts a touch at any position.
    Node* front = Node::create();
    scene->addChild(front);
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [this](Touch*, Event*) {
        scene->log.push_back("spy");
        return true;
    };
    l->onTouchEnded = [this](Touch*, Event*) { scene->log.push_back("spy ended"); };
    session.director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, front);
    session.run(scene);
    session.tap(10, 10);
    const std::vector<std::string> expected = {"spy", "scene began 10", "spy ended", "scene ended"};
    EXPECT_EQ(scene->log, expected);
}

TEST_F(TouchTest, ToggleSwitchesBeforeCallingBack)
{
    auto* on = MenuItemImage::create(assets.image("on.png", 100, 100, {0, 255, 0, 255}));
    auto* off = MenuItemImage::create(assets.image("off.png", 100, 100, {0, 0, 255, 255}));
    std::vector<int> seen;
    MenuItemToggle* toggle = nullptr;
    toggle = MenuItemToggle::createWithCallback(
        [&](Ref* sender) {
            EXPECT_EQ(sender, toggle);
            seen.push_back(toggle->getSelectedIndex());
        },
        {on, off});
    Menu* menu = Menu::create({toggle});
    menu->setPosition(1070, 1405); // the item is centred here
    scene->addChild(menu);
    session.run(scene);
    EXPECT_EQ(toggle->getSelectedIndex(), 0);
    session.tap(1070 + 45, 1405 - 45);
    session.tap(1070, 1405);
    session.tap(1070 + 60, 1405); // outside the 100x100 item: the scene gets it
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    EXPECT_EQ(scene->log, (std::vector<std::string>{"scene began 1130", "scene ended"}));
    EXPECT_EQ(dynamic_cast<MenuItemImage*>(toggle->getSelectedItem())->getNormalFile(), "on.png");
}
