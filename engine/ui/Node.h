// Node: the element of the engine's scene graph.
//
// Used by every scene, sprite, label and widget. A node has a position (where its
// anchor point sits in its parent's coordinates, anchor (0.5, 0.5) by default: the
// position places the node's centre), a scale, an opacity 0-255 that cascades to its
// children, a visibility flag, a content size, and children drawn in insertion order
// after (over) their parent. A child's coordinates have their origin at the parent's
// bottom-left corner, so (w/2, h/2) is the centre of a parent of size w x h.
//
// Ownership: nodes are reference counted (engine::Ref). create() returns an
// autoreleased node; addChild retains the child, removeChild releases it.
// Main thread only.
#pragma once

#include "engine/core/Ref.h"
#include "engine/ui/Types.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace engine {

class Action;
class EventListenerTouchOneByOne;
class RenderContext;
class Scene;

// A scale-and-translate transform from a node's own coordinates to design coordinates.
struct Transform2D {
    float sx = 1, sy = 1, tx = 0, ty = 0;
    Vec2 apply(const Vec2& p) const { return {p.x * sx + tx, p.y * sy + ty}; }
    Transform2D then(const Transform2D& inner) const
    {
        return {sx * inner.sx, sy * inner.sy, sx * inner.tx + tx, sy * inner.ty + ty};
    }
};

class Node : public Ref {
public:
    static Node* create();
    virtual bool init() { return true; }
    ~Node() override;

    // --- geometry -------------------------------------------------------------------
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return position_; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }

    void setScale(float scale)
    {
        setScaleX(scale);
        setScaleY(scale);
    }
    void setScaleX(float scale);
    void setScaleY(float scale);
    float getScale() const { return scaleX_; } // the x scale when they differ
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }

    // Anchor (0..1 of the content size) that the position places; (0.5, 0.5) by default,
    // (0, 0) for scenes.
    void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return anchor_; }

    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return contentSize_; }

    // The node's rectangle in its parent's coordinates (scaled content size placed by
    // position and anchor).
    Rect getBoundingBox() const;

    // Transform from this node's coordinates to design (world) coordinates.
    Transform2D getNodeToWorldTransform() const;
    Vec2 convertToWorldSpace(const Vec2& local) const;
    Vec2 convertToNodeSpace(const Vec2& world) const;

    // --- appearance -------------------------------------------------------------------
    // 0 transparent .. 255 opaque. The opacity drawn is the product of the node's own and
    // every ancestor's (cascading).
    virtual void setOpacity(std::uint8_t opacity);
    std::uint8_t getOpacity() const { return opacity_; }
    std::uint8_t getDisplayedOpacity() const;

    // Tint multiplied into the node's pixels (labels use it as their text colour).
    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return color_; }

    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    void setName(const std::string& name) { name_ = name; }
    const std::string& getName() const { return name_; }
    void setTag(int tag) { tag_ = tag; }
    int getTag() const { return tag_; }

    // --- tree -------------------------------------------------------------------------
    // Appends a child (drawn over the earlier ones) and retains it. A child added to a
    // running node enters the stage at once. localZOrder is kept for reference only:
    // drawing follows insertion order.
    virtual void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    // Detaches a child and releases it. cleanup stops its actions and drops its touch
    // listeners (and those of its descendants).
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeAllChildrenWithCleanup(bool cleanup);
    const std::vector<Node*>& getChildren() const { return children_; }
    std::size_t getChildrenCount() const { return children_.size(); }
    Node* getChildByName(const std::string& name) const;
    Node* getChildByTag(int tag) const;
    Node* getParent() const { return parent_; }
    // The scene this node belongs to, or null.
    Scene* getScene() const;

    // --- life on the stage ------------------------------------------------------------
    // onEnter runs when the node (through its scene) goes on the stage, onExit when it
    // leaves; overrides must call the base, which walks the children.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    bool isRunning() const { return running_; }
    // Stops actions and removes touch listeners of this node and its descendants.
    virtual void cleanup();

    // --- actions ----------------------------------------------------------------------
    // Runs an action on this node; the scheduler advances it each frame while the node
    // is running. Returns the action.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    std::size_t getNumberOfRunningActions() const;

    // --- touch listeners tied to this node (see EventDispatcher) -----------------------
    const std::vector<EventListenerTouchOneByOne*>& touchListeners() const { return listeners_; }

    // --- drawing ----------------------------------------------------------------------
    // Draws this node (not its children) with the given world transform and opacity.
    virtual void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity);
    // Draws the node and then its children; skips invisible subtrees.
    void visit(RenderContext& context, const Transform2D& parentWorld, std::uint8_t parentOpacity);
    // Transform from this node's coordinates to its parent's.
    Transform2D getNodeToParentTransform() const;

protected:
    Node();

private:
    friend class EventDispatcher;
    void addTouchListener(EventListenerTouchOneByOne* listener);
    void removeTouchListener(EventListenerTouchOneByOne* listener);
    void detachChild(Node* child, bool cleanup);

    Vec2 position_;
    Vec2 anchor_{0.5f, 0.5f};
    Size contentSize_;
    float scaleX_ = 1, scaleY_ = 1;
    std::uint8_t opacity_ = 255;
    Color3B color_;
    bool visible_ = true;
    bool running_ = false;
    int tag_ = -1;
    std::string name_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
    std::vector<EventListenerTouchOneByOne*> listeners_;
};

// Allocates T without throwing, runs init() and autoreleases it; null when either fails.
template <class T, class... Args>
T* createAutoreleased(Args&&... args)
{
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object)
        return nullptr;
    if (!object->init()) {
        delete object;
        return nullptr;
    }
    object->autorelease();
    return object;
}

} // namespace engine
