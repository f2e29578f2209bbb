/*
 * Maintains the node tree: who owns whom, who is on the stage, and how geometry and opacity
 * combine. A parent holds a reference to each child, while parent_ is a plain back pointer that
 * addChild() and detachChild() keep in step with children_. The running state spreads down through
 * onEnter() and onExit(). Position, scale and opacity are stored per node and combined along the
 * parent chain on request, or from the top down in visit().
 */
#include "engine/ui/Node.h"

#include "engine/core/Log.h"
#include "engine/ui/Director.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"

#include <algorithm>

namespace engine {

Node::Node() = default;

Node* Node::create()
{
    Node* node = new (std::nothrow) Node();
    if (node)
        node->autorelease();
    return node;
}

Node::~Node()
{
    for (Node* child : children_) {
        // Someone else may still hold the child, so its back pointer is cleared before the
        // reference is given up. The listeners below get the same treatment.
        child->parent_ = nullptr;
        child->release();
    }
    children_.clear();
    for (auto* listener : listeners_) {
        listener->node_ = nullptr;
        listener->release();
    }
    listeners_.clear();
}

void Node::setPosition(const Vec2& position)
{
    // An unchanged position asks for no redraw, so setting it every frame costs little.
    if (position == position_)
        return;
    position_ = position;
    requestRedraw();
}

void Node::setScaleX(float scale)
{
    scaleX_ = scale;
    requestRedraw();
}

void Node::setScaleY(float scale)
{
    scaleY_ = scale;
    requestRedraw();
}

void Node::setAnchorPoint(const Vec2& anchor)
{
    anchor_ = anchor;
    requestRedraw();
}

void Node::setContentSize(const Size& size)
{
    contentSize_ = size;
    requestRedraw();
}

Rect Node::getBoundingBox() const
{
    const float w = contentSize_.width * scaleX_;
    const float h = contentSize_.height * scaleY_;
    Rect r(position_.x - anchor_.x * w, position_.y - anchor_.y * h, w, h);
    // A negative scale mirrors the node and makes the size negative; the rectangle is turned round
    // to keep its origin at the lower left. Width 100, scale -1, anchor 0.5 and x 200 give origin
    // 250 and width -100, which become 150 and 100.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

Transform2D Node::getNodeToParentTransform() const
{
    // parent = position + (local - anchor * size) * scale
    Transform2D t;
    t.sx = scaleX_;
    t.sy = scaleY_;
    // The anchor point must land on the position: with x 200, anchor 0.5, width 100 and scale 2,
    // tx is 100, and the local middle 50 maps to 50 * 2 + 100 = 200.
    t.tx = position_.x - anchor_.x * contentSize_.width * scaleX_;
    t.ty = position_.y - anchor_.y * contentSize_.height * scaleY_;
    return t;
}

Transform2D Node::getNodeToWorldTransform() const
{
    Transform2D t = getNodeToParentTransform();
    // The inner transform is the argument and applies first, the ancestor's after it. Swapping the
    // two would scale the wrong offsets.
    for (const Node* p = parent_; p; p = p->parent_)
        t = p->getNodeToParentTransform().then(t);
    return t;
}

Vec2 Node::convertToWorldSpace(const Vec2& local) const { return getNodeToWorldTransform().apply(local); }

Vec2 Node::convertToNodeSpace(const Vec2& world) const
{
    const Transform2D t = getNodeToWorldTransform();
    // A scale of 0 cannot be inverted, so that coordinate becomes 0 instead of being divided.
    return {t.sx != 0 ? (world.x - t.tx) / t.sx : 0, t.sy != 0 ? (world.y - t.ty) / t.sy : 0};
}

void Node::setOpacity(std::uint8_t opacity)
{
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    requestRedraw();
}

std::uint8_t Node::getDisplayedOpacity() const
{
    unsigned value = opacity_;
    for (const Node* p = parent_; p; p = p->parent_)
        value = value * p->opacity_ / 255;
    return static_cast<std::uint8_t>(value);
}

void Node::setColor(const Color3B& color)
{
    color_ = color;
    requestRedraw();
}

void Node::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    requestRedraw();
}

void Node::addChild(Node* child)
{
    if (!child || child == this)
        return;
    // A node has one parent at a time. It must be detached before it can move; otherwise the call
    // changes nothing and takes no reference.
    if (child->parent_) {
        log("addChild: the node already has a parent; ignored");
        return;
    }
    child->retain();
    child->parent_ = this;
    children_.push_back(child);
    requestRedraw();
    // Comes last, so that the child's onEnter() already finds its parent and scene. Under a parent
    // that is not running, the child waits for the parent's own onEnter().
    if (running_)
        child->onEnter();
}

void Node::addChild(Node* child, int localZOrder)
{
    (void)localZOrder;
    addChild(child);
}

void Node::detachChild(Node* child, bool cleanup)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    // A node that is not a child here is left alone, so no reference is released by mistake.
    if (it == children_.end())
        return;
    // Taken off the list first, so code run by onExit() no longer finds it among the children. The
    // parent's reference is still held, and parent_ still set, until those calls are done.
    children_.erase(it);
    if (child->running_)
        child->onExit();
    if (cleanup)
        child->cleanup();
    child->parent_ = nullptr;
    requestRedraw();
    // Last, because this may destroy the child.
    child->release();
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (child)
        detachChild(child, cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (parent_)
        parent_->removeChild(this, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // Reads the list afresh on each pass, so it copes with an onExit() that changes the children.
    while (!children_.empty())
        detachChild(children_.back(), cleanup);
}

Node* Node::getChildByName(const std::string& name) const
{
    // Searches direct children only; with duplicate names the one added first wins.
    for (Node* c : children_)
        if (c->name_ == name)
            return c;
    return nullptr;
}

Node* Node::getChildByTag(int tag) const
{
    for (Node* c : children_)
        if (c->tag_ == tag)
            return c;
    return nullptr;
}

Scene* Node::getScene() const
{
    const Node* n = this;
    while (n->parent_)
        n = n->parent_;
    // The topmost ancestor counts only if it is a Scene, so a detached subtree gives null.
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

void Node::onEnter()
{
    // Set before the walk, so a child added during it enters through addChild().
    running_ = true;
    // Copy: a child's onEnter may add or remove siblings.
    std::vector<Node*> kids = children_;
    // The copy holds plain pointers; without these references a sibling's onEnter() could destroy
    // a node still to be visited.
    for (Node* c : kids)
        c->retain();
    for (Node* c : kids) {
        // Skips a child that was removed during the walk, or that has already entered by being
        // added again.
        if (c->parent_ == this && !c->running_)
            c->onEnter();
        c->release();
    }
}

void Node::onEnterTransitionDidFinish()
{
    std::vector<Node*> kids = children_;
    for (Node* c : kids)
        c->retain();
    for (Node* c : kids) {
        if (c->parent_ == this)
            c->onEnterTransitionDidFinish();
        c->release();
    }
}

void Node::onExit()
{
    // Cleared first, so a child added while the node is leaving does not enter the stage.
    running_ = false;
    std::vector<Node*> kids = children_;
    for (Node* c : kids)
        c->retain();
    for (Node* c : kids) {
        if (c->parent_ == this && c->running_)
            c->onExit();
        c->release();
    }
}

void Node::cleanup()
{
    stopAllActions();
    for (auto* listener : listeners_) {
        // The listener can outlive this release if someone else holds it, so it must not keep
        // pointing at the node.
        listener->node_ = nullptr;
        listener->release();
    }
    listeners_.clear();
    for (Node* c : children_)
        c->cleanup();
}

Action* Node::runAction(Action* action)
{
    if (action)
        Director::getInstance()->getActionManager()->addAction(action, this);
    return action;
}

void Node::stopAllActions() { Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this); }

void Node::stopAction(Action* action) { Director::getInstance()->getActionManager()->removeAction(action); }

std::size_t Node::getNumberOfRunningActions() const
{
    return Director::getInstance()->getActionManager()->numberOfRunningActions(this);
}

void Node::addTouchListener(EventListenerTouchOneByOne* listener)
{
    listener->retain();
    listener->node_ = this;
    listeners_.push_back(listener);
}

void Node::removeTouchListener(EventListenerTouchOneByOne* listener)
{
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return;
    // Removed from the list before the release, which may destroy the listener.
    listeners_.erase(it);
    listener->node_ = nullptr;
    listener->release();
}

void Node::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    (void)context;
    (void)world;
    (void)opacity;
}

void Node::visit(RenderContext& context, const Transform2D& parentWorld, std::uint8_t parentOpacity)
{
    if (!visible_)
        return;
    // The parent's transform and opacity arrive ready combined, so drawing needs no walk up the
    // ancestors for each node.
    const Transform2D world = parentWorld.then(getNodeToParentTransform());
    const auto opacity = static_cast<std::uint8_t>(unsigned(parentOpacity) * opacity_ / 255);
    draw(context, world, opacity);
    for (Node* c : children_)
        c->visit(context, world, opacity);
}

} // namespace engine
