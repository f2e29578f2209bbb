// Button: a widget drawn from one normal image, with touch events.
//
// Used by every scene (back, start, create, join, pill, settings buttons). The listener
// gets BEGAN when a finger goes down inside, MOVED for each move of that finger, ENDED
// when it lifts inside the button and CANCELED when it lifts outside (or the touch is
// cancelled). While pressed the image is drawn slightly darker. A disabled button takes
// no touch. Main thread only.
#pragma once

#include "engine/ui/Widget.h"

#include <memory>
#include <string>

namespace engine {

class Image;

class Button : public Widget {
public:
    // Null when the normal image cannot be loaded. Empty pressed/disabled names mean the
    // normal image is used for those states.
    static Button* create(const std::string& normalImage, const std::string& pressedImage = "",
                          const std::string& disabledImage = "");

    void addTouchEventListener(TouchCallback callback) { callback_ = std::move(callback); }
    bool isHighlighted() const { return pressed_; }
    const std::string& getNormalFile() const { return normalFile_; }

    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override;

protected:
    Button() = default;
    bool initButton(const std::string& normal, const std::string& pressed, const std::string& disabled);
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;
    void touchCancelled(Touch* touch) override;

private:
    void fire(TouchEventType type);
    std::string normalFile_, pressedFile_, disabledFile_;
    std::shared_ptr<Image> normal_, pressedImage_, disabled_;
    TouchCallback callback_;
    bool pressed_ = false;
};

} // namespace engine
