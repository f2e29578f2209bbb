#include "engine/ui/Widget.h"

#include "engine/ui/TouchArea.h"

#include "engine/ui/Director.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/Touch.h"

namespace engine {

bool Widget::init()
{
    if (!Node::init())
        return false;
    auto* listener = EventListenerTouchOneByOne::create();
    if (!listener)
        return false;
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* touch, Event*) {
        // A widget that is off refuses the touch before the hit test, so touchBeganOutside() is
        // not called either. The later callbacks do not check these flags, so a touch already
        // claimed still gets its move and end.
        if (!enabled_ || !touchEnabled_ || !isRunning())
            return false;
        if (!hitTest(touch->getLocation())) {
            touchBeganOutside(touch);
            return false;
        }
        return touchBegan(touch);
    };
    listener->onTouchMoved = [this](Touch* touch, Event*) { touchMoved(touch); };
    listener->onTouchEnded = [this](Touch* touch, Event*) { touchEnded(touch); };
    listener->onTouchCancelled = [this](Touch* touch, Event*) { touchCancelled(touch); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

void Widget::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    requestRedraw();
}

bool Widget::hitTest(const Vec2& world) const
{
    const Vec2 local = convertToNodeSpace(world);
    return touchArea(*this, Rect(0, 0, getContentSize().width, getContentSize().height)).containsPoint(local);
}

} // namespace engine
