// Touch: one finger's touch, the one-by-one touch listener and the event dispatcher.
//
// Used by scenes (their scene-wide listener) and by the widgets (buttons, menus, text
// fields install their own). Locations are design coordinates (x right, y up); the
// desktop's mouse is finger 0.
//
// Dispatch rule (scene-graph priority): when a finger goes down, the listeners tied to
// the nodes of the running scene are asked front-most first (reverse drawing order:
// children before their parent, later siblings before earlier ones). A listener whose
// onTouchBegan returns true claims the touch and receives its moved/ended/cancelled
// events; if it swallows, no listener behind it sees the touch. Listeners of invisible
// nodes (or with an invisible ancestor) and disabled listeners are skipped.
// Touches are dropped while a scene transition runs. Main thread only.
#pragma once

#include "engine/core/Ref.h"
#include "engine/ui/Types.h"

#include <functional>
#include <map>
#include <vector>

namespace engine {

class Node;

class Touch : public Ref {
public:
    Touch(int id, const Vec2& location) : id_(id), start_(location), previous_(location), location_(location) {}
    int getId() const { return id_; }
    Vec2 getLocation() const { return location_; }
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getDelta() const { return location_ - previous_; }
    void moveTo(const Vec2& location)
    {
        previous_ = location_;
        location_ = location;
    }

private:
    int id_;
    Vec2 start_, previous_, location_;
};

class Event {
public:
    enum class Type { Touch };
    explicit Event(Type type = Type::Touch) : type_(type) {}
    Type getType() const { return type_; }

private:
    Type type_;
};

class EventListenerTouchOneByOne : public Ref {
public:
    static EventListenerTouchOneByOne* create();

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    Node* getNode() const { return node_; }

private:
    friend class Node;
    friend class EventDispatcher;
    EventListenerTouchOneByOne() = default;
    bool swallow_ = false;
    bool enabled_ = true;
    Node* node_ = nullptr; // the node it is tied to (not owning)
};

class EventDispatcher {
public:
    // Ties the listener to the node (retained by the node until the node is cleaned up or
    // destroyed, or the listener is removed). A listener is tied to one node only.
    void addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne* listener, Node* node);
    void removeEventListener(EventListenerTouchOneByOne* listener);
    void removeEventListenersForTarget(Node* node);

    // Feed raw touches in design coordinates (the backends, the script driver and tests
    // call these through the Director, which drops them during transitions).
    void touchBegan(int id, const Vec2& location, Node* root);
    void touchMoved(int id, const Vec2& location);
    void touchEnded(int id, const Vec2& location);
    // Cancels one finger, or every finger in progress when id < 0.
    void touchCancelled(int id);
    bool hasActiveTouches() const { return !active_.empty(); }

private:
    struct Active {
        Touch* touch = nullptr;
        std::vector<EventListenerTouchOneByOne*> claimed; // retained
    };
    void finish(int id, bool cancelled, const Vec2* location);
    std::map<int, Active> active_;
};

} // namespace engine
