/*
 * Routes each finger's touch to the listeners tied to a node tree. touchBegan() gathers the
 * listeners, asks them front to back and records those that claim the touch under the finger's id;
 * touchMoved() and finish() then serve only that record. Callbacks may remove listeners or end
 * touches, so listeners and touches are retained around the calls.
 */
#include "engine/ui/Touch.h"

#include "engine/ui/Node.h"

#include <algorithm>

namespace engine {

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    if (listener)
        listener->autorelease();
    return listener;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne* listener, Node* node)
{
    if (!listener || !node)
        return;
    // Untied from its former node first, because a listener remembers a single node.
    if (listener->node_)
        listener->node_->removeTouchListener(listener);
    node->addTouchListener(listener);
}

void EventDispatcher::removeEventListener(EventListenerTouchOneByOne* listener)
{
    if (listener && listener->node_)
        listener->node_->removeTouchListener(listener);
}

void EventDispatcher::removeEventListenersForTarget(Node* node)
{
    if (!node)
        return;
    // Relies on each removal shortening the list.
    while (!node->listeners_.empty())
        node->removeTouchListener(node->listeners_.back());
}

namespace {
// Drawing order (pre-order, children in insertion order) of the visible nodes' listeners.
void collect(Node* node, std::vector<EventListenerTouchOneByOne*>& out)
{
    if (!node->isVisible())
        return;
    for (auto* l : node->touchListeners())
        if (l->isEnabled())
            out.push_back(l);
    for (Node* child : node->getChildren())
        collect(child, out);
}
} // namespace

void EventDispatcher::touchBegan(int id, const Vec2& location, Node* root)
{
    // A second press with the same id cancels the first, so its claimants still get a closing
    // event.
    if (active_.count(id))
        touchCancelled(id);
    if (!root)
        return;
    std::vector<EventListenerTouchOneByOne*> order;
    collect(root, order);
    // For a parent P with children A and B, where A has child A1, collect() gives P, A, A1, B, and
    // the reversed order is B, A1, A, P.
    std::reverse(order.begin(), order.end()); // front-most first
    for (auto* l : order)
        l->retain();

    Active entry;
    entry.touch = new Touch(id, location);
    Event event;
    for (auto* l : order) {
        // Checked again because an earlier callback in this loop may have removed or disabled the
        // listener.
        if (!l->node_ || !l->isEnabled() || !l->onTouchBegan)
            continue;
        if (l->onTouchBegan(entry.touch, &event)) {
            // This reference belongs to the claim and is released in finish().
            l->retain();
            entry.claimed.push_back(l);
            if (l->isSwallowTouches())
                break;
        }
    }
    for (auto* l : order)
        l->release();
    if (entry.claimed.empty()) {
        entry.touch->release();
        return;
    }
    active_[id] = entry;
}

void EventDispatcher::touchMoved(int id, const Vec2& location)
{
    auto it = active_.find(id);
    if (it == active_.end())
        return;
    Touch* touch = it->second.touch;
    touch->retain();
    touch->moveTo(location);
    // Iterates over a copy, since a callback may cancel the touch and erase the map entry.
    std::vector<EventListenerTouchOneByOne*> claimed = it->second.claimed;
    for (auto* l : claimed)
        l->retain();
    Event event;
    for (auto* l : claimed) {
        if (l->node_ && l->onTouchMoved)
            l->onTouchMoved(touch, &event);
    }
    for (auto* l : claimed)
        l->release();
    touch->release();
}

void EventDispatcher::finish(int id, bool cancelled, const Vec2* location)
{
    auto it = active_.find(id);
    if (it == active_.end())
        return;
    Active entry = it->second;
    // Erased before the callbacks, so a nested cancel cannot finish the same touch twice.
    active_.erase(it);
    // Lifting without movement keeps the previous location, and with it the last delta.
    if (location && !(*location == entry.touch->getLocation()))
        entry.touch->moveTo(*location);
    Event event;
    for (auto* l : entry.claimed) {
        if (l->node_) {
            auto& fn = cancelled ? l->onTouchCancelled : l->onTouchEnded;
            if (fn)
                fn(entry.touch, &event);
        }
        l->release();
    }
    entry.touch->release();
}

void EventDispatcher::touchEnded(int id, const Vec2& location) { finish(id, false, &location); }

void EventDispatcher::touchCancelled(int id)
{
    if (id >= 0) {
        finish(id, true, nullptr);
        return;
    }
    while (!active_.empty())
        finish(active_.begin()->first, true, nullptr);
}

} // namespace engine
