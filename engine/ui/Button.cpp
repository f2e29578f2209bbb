#include "engine/ui/Button.h"

#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Touch.h"

namespace engine {

Button* Button::create(const std::string& normalImage, const std::string& pressedImage,
                       const std::string& disabledImage)
{
    Button* button = new (std::nothrow) Button();
    if (!button)
        return nullptr;
    if (!button->initButton(normalImage, pressedImage, disabledImage)) {
        delete button;
        return nullptr;
    }
    button->autorelease();
    return button;
}

bool Button::initButton(const std::string& normal, const std::string& pressed, const std::string& disabled)
{
    if (!Widget::init())
        return false;
    normal_ = Image::load(normal);
    if (!normal_)
        return false;
    normalFile_ = normal;
    pressedFile_ = pressed;
    disabledFile_ = disabled;
    // Only the normal image is required; if one of the others fails to load, its pointer stays
    // null and draw falls back.
    if (!pressed.empty())
        pressedImage_ = Image::load(pressed);
    if (!disabled.empty())
        disabled_ = Image::load(disabled);
    // The normal image sets the size for all states; draw stretches the others to it.
    setContentSize(Size(float(normal_->width()), float(normal_->height())));
    return true;
}

void Button::fire(TouchEventType type)
{
    if (callback_) {
        // The handler may remove the button (or switch scenes): keep it alive meanwhile.
        retain();
        // Calling a copy lets the handler install another listener without destroying the function
        // that is running.
        auto callback = callback_;
        callback(this, type);
        release();
    }
}

bool Button::touchBegan(Touch*)
{
    pressed_ = true;
    requestRedraw();
    fire(TouchEventType::BEGAN);
    return true;
}

void Button::touchMoved(Touch* touch)
{
    // Sliding out lifts the pressed look and sliding back in restores it; MOVED is sent either
    // way.
    const bool inside = hitTest(touch->getLocation());
    if (inside != pressed_) {
        pressed_ = inside;
        requestRedraw();
    }
    fire(TouchEventType::MOVED);
}

void Button::touchEnded(Touch* touch)
{
    pressed_ = false;
    requestRedraw();
    // A button disabled while held reports CANCELED even if the finger lifts inside it.
    const bool inside = isEnabled() && hitTest(touch->getLocation());
    fire(inside ? TouchEventType::ENDED : TouchEventType::CANCELED);
}

void Button::touchCancelled(Touch*)
{
    pressed_ = false;
    requestRedraw();
    fire(TouchEventType::CANCELED);
}

void Button::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    Image* image = normal_.get();
    Color3B tint = getColor();
    // The disabled image wins over the pressed look, but without one a disabled button is drawn
    // like an enabled one.
    if (!isEnabled() && disabled_) {
        image = disabled_.get();
    } else if (pressed_) {
        if (pressedImage_)
            image = pressedImage_.get();
        else // no pressed image: darken the normal one
            tint = Color3B(static_cast<std::uint8_t>(tint.r * 3 / 4), static_cast<std::uint8_t>(tint.g * 3 / 4),
                           static_cast<std::uint8_t>(tint.b * 3 / 4));
    }
    if (image)
        context.drawImage(*image, world, getContentSize().width, getContentSize().height, opacity, tint);
}

} // namespace engine
