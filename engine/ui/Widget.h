// Widget: the base of the touchable UI elements (buttons, text fields).
//
// A widget owns a swallowing one-by-one touch listener tied to itself, so it takes part
// in scene-graph-priority dispatch. A disabled widget takes no touch (touches pass to
// what lies behind it). Main thread only.
#pragma once

#include "engine/ui/Node.h"

namespace engine {

class Touch;

class Widget : public Node {
public:
    enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
    using TouchCallback = std::function<void(Ref* sender, TouchEventType type)>;

    bool init() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void setTouchEnabled(bool enabled) { touchEnabled_ = enabled; }
    bool isTouchEnabled() const { return touchEnabled_; }

    // Whether a design-space point hits the widget (its bounding box in world space by
    // default; text fields use their touch area).
    virtual bool hitTest(const Vec2& world) const;

protected:
    Widget() = default;
    virtual bool touchBegan(Touch* touch) = 0;
    virtual void touchMoved(Touch* touch) = 0;
    virtual void touchEnded(Touch* touch) = 0;
    virtual void touchCancelled(Touch* touch) = 0;
    // A finger went down outside the widget (the touch is not claimed).
    virtual void touchBeganOutside(Touch* touch) { (void)touch; }

private:
    bool enabled_ = true;
    bool touchEnabled_ = true;
};

} // namespace engine
