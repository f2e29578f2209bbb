#include "engine/backends/WindowView.h"
#include "engine/ui/Director.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Node.h"
#include "engine/ui/Scene.h"
#include "engine/ui/View.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(CoverPolicy, VisibleAreaFollowsTheScreenShape)
{
    struct Case {
        int w, h;
        float scale, visibleW, visibleH, originX, originY;
    };
    const Case cases[] = {
        {1080, 1920, 1920.f / 2272, 1278, 2272, 81, 0}, // taller than design: sides cut
        {1440, 2272, 1.f, 1440, 2272, 0, 0},            // exact
        {720, 1280, 1280.f / 2272, 1278, 2272, 81, 0},  // same shape as 1080x1920
        {1440, 1800, 1.f, 1440, 1800, 0, 236},          // wider: top and bottom cut
        {2160, 2272, 1.5f, 1440, 2272 / 1.5f, 0, (2272 - 2272 / 1.5f) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        View* view = View::createHeadless("t", c.w, c.h);
        ASSERT_NE(view, nullptr);
        view->retain();
        view->setDesignResolutionSize(1440, 2272, ResolutionPolicy::Cover);
        EXPECT_FLOAT_EQ(view->getScale(), c.scale);
        EXPECT_NEAR(view->getVisibleSize().width, c.visibleW, 0.01);
        EXPECT_NEAR(view->getVisibleSize().height, c.visibleH, 0.01);
        EXPECT_NEAR(view->getVisibleOrigin().x, c.originX, 0.01);
        EXPECT_NEAR(view->getVisibleOrigin().y, c.originY, 0.01);
        // The design centre is the screen centre; the visible corners are the screen corners.
        const Vec2 centre = view->designToPixel(Vec2(720, 1136));
        EXPECT_NEAR(centre.x, c.w / 2.0, 0.01);
        EXPECT_NEAR(centre.y, c.h / 2.0, 0.01);
        const Vec2 topLeft = view->pixelToDesign(0, 0);
        EXPECT_NEAR(topLeft.x, c.originX, 0.01);
        EXPECT_NEAR(topLeft.y, c.originY + c.visibleH, 0.01);
        view->release();
    }
    AutoreleasePool::instance().clear();
}

TEST(CoverPolicy, DirectorReportsTheViewsVisibleArea)
{
    HeadlessSession s(1080, 1920);
    EXPECT_NEAR(s.director()->getVisibleSize().width, 1278, 0.01);
    EXPECT_NEAR(s.director()->getVisibleOrigin().x, 81, 0.01);
    EXPECT_EQ(s.director()->getWinSize(), Size(1440, 2272));
}

TEST(NodeGeometry, ChildCoordinatesStartAtTheParentsBottomLeft)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    parent->setPosition(500, 400); // centre-anchored: spans x 400..600, y 350..450
    Node* child = Node::create();
    child->setContentSize(Size(20, 10));
    child->setPosition(100, 50); // the parent's centre
    parent->addChild(child);

    const Rect box = parent->getBoundingBox();
    EXPECT_FLOAT_EQ(box.getMinX(), 400);
    EXPECT_FLOAT_EQ(box.getMaxY(), 450);
    EXPECT_EQ(child->convertToWorldSpace(Vec2(10, 5)), Vec2(500, 400));

    parent->setScale(2); // scales around the anchor: the centre stays put
    EXPECT_EQ(child->convertToWorldSpace(Vec2(10, 5)), Vec2(500, 400));
    // The child's corner is (90, 45) in the parent, (-10, -5) from its centre. Doubled, that is
    // (-20, -10) from (500, 400).
    EXPECT_EQ(child->convertToWorldSpace(Vec2(0, 0)), Vec2(480, 390));
    const Vec2 back = child->convertToNodeSpace(Vec2(480, 390));
    EXPECT_NEAR(back.x, 0, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
    // create() leaves a reference in the pool; clearing it here keeps the nodes from outliving the
    // test.
    AutoreleasePool::instance().clear();
}

TEST(NodeGeometry, OpacityCascadesAndChildrenKeepInsertionOrder)
{
    Node* root = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    root->addChild(a);
    root->addChild(b);
    a->addChild(Node::create());
    root->setOpacity(127);
    a->setOpacity(127);
    EXPECT_EQ(a->getOpacity(), 127);
    // Integer division: 16129 / 255 gives 63. The grandchild has full opacity of its own, so it
    // shows 63 too.
    EXPECT_EQ(a->getDisplayedOpacity(), 127 * 127 / 255);
    EXPECT_EQ(a->getChildren()[0]->getDisplayedOpacity(), (127 * 127 / 255) * 255 / 255 * 255 / 255);
    ASSERT_EQ(root->getChildren().size(), 2u);
    EXPECT_EQ(root->getChildren()[0], a);
    EXPECT_EQ(root->getChildren()[1], b);

    // Removal with cleanup releases the child; the parent's reference was the last one.
    b->retain();
    // Our extra reference keeps b valid for the checks after the parent lets go: pool, parent and
    // ours make 3, and removal leaves 2.
    root->removeChild(b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getReferenceCount(), 2u); // ours + the pool's
    b->release();
    AutoreleasePool::instance().clear();
}

class Home : public Scene {};
template <class T>
struct Box {
};
namespace outer {
struct Inner {
    struct Deeper {};
};
template <class T, int N>
struct Grid {
};
} // namespace outer

TEST(SceneName, IsTheClassNameWithoutNamespace)
{
    Home home;
    EXPECT_EQ(home.className(), "Home");
    Scene plain;
    EXPECT_EQ(plain.className(), "Scene");
    // The type names the scene dump and the logs show.
    const std::pair<const std::type_info*, std::string> cases[] = {
        {&typeid(Home), "Home"},
        {&typeid(Box<Home>), "Box"},
        {&typeid(outer::Inner), "Inner"},
        {&typeid(outer::Inner::Deeper), "Deeper"},
        {&typeid(outer::Grid<Box<outer::Inner>, 3>), "Grid"},
        {&typeid(int), "i"}, // not a class: as the compiler names it
    };
    for (const auto& [type, want] : cases)
        EXPECT_EQ(demangledClassName(*type), want) << type->name();
}

TEST(WindowFit, TheDefaultWindowShrinksToTheUsableDisplayInPortrait)
{
    struct Case {
        int wantW, wantH, usableW, usableH;
        float w, h;
    } cases[] = {
        {720, 1280, 1920, 1400, 720, 1280}, // fits: kept
        {720, 1280, 1366, 728, 382, 680},   // 1366 x 768 less a panel: 9:16 of the height left
        {720, 1280, 300, 2000, 276, 490},   // narrow display: the width decides
        {720, 1280, 0, 0, 720, 1280},       // unknown display: kept
    };
    for (const auto& c : cases) {
        const engine::Size s = engine::WindowView::fitWindow(c.wantW, c.wantH, c.usableW, c.usableH);
        EXPECT_EQ(s.width, c.w) << c.usableW << "x" << c.usableH;
        EXPECT_EQ(s.height, c.h) << c.usableW << "x" << c.usableH;
    }
}
