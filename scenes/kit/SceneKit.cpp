#include "scenes/kit/SceneKit.h"

#include "engine/core/Log.h"
#include "engine/ui/Action.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Director.h"
#include "engine/ui/Transition.h"
#include "engine/ui/Utf8.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"

#include <algorithm>
#include <cstdint>

namespace scenekit {
namespace {

// How much of a background's enlarged copy shows in the margins (over black).
constexpr std::uint8_t kMarginOpacity = 110;

} // namespace

engine::Sprite* addPicture(engine::Node* parent, const char* image, const engine::Vec2& position)
{
    auto* sprite = engine::Sprite::create(ConfigUtil::getImagePath(image));
    if (!sprite) {
        engine::log("missing picture %s", image);
        return nullptr;
    }
    sprite->setPosition(position);
    parent->addChild(sprite);
    return sprite;
}

engine::Sprite* addBackground(engine::Node* parent, const char* image)
{
    // On a screen of another shape the margins show the same picture, enlarged to
    // cover them and dimmed, so the design area's own picture (whose marks the layout
    // follows) stands out whole in the middle.
    auto* fill = addPicture(parent, image, {ConfigUtil::centerX, ConfigUtil::centerY});
    if (!fill)
        return nullptr;
    const engine::Size size = fill->getContentSize();
    const engine::Size visible = ConfigUtil::visibleSize;
    if (size.width <= 0 || size.height <= 0 || (visible.width <= size.width + 1 && visible.height <= size.height + 1))
        return fill; // the picture covers the screen itself
    fill->setScale(std::max(visible.width / size.width, visible.height / size.height));
    fill->setPosition(ConfigUtil::origin.x + visible.width / 2, ConfigUtil::origin.y + visible.height / 2);
    fill->setOpacity(kMarginOpacity);
    return addPicture(parent, image, {ConfigUtil::centerX, ConfigUtil::centerY});
}

engine::Button* addButton(engine::Node* parent, const char* image, const engine::Vec2& position, ButtonHandler handler)
{
    auto* button = engine::Button::create(ConfigUtil::getImagePath(image), "", "");
    if (!button) {
        engine::log("missing button image %s", image);
        return nullptr;
    }
    button->setPosition(position);
    // Every tap clicks, before the handler runs (which may take the button away).
    button->addTouchEventListener([handler = std::move(handler)](engine::Ref* s, engine::Widget::TouchEventType t) {
        if (isTap(t))
            sound::play(sound::Effect::Tap);
        handler(s, t);
    });
    parent->addChild(button);
    return button;
}

engine::Label* addLabel(engine::Node* parent, const std::string& text, float size, const engine::Vec2& position)
{
    auto* label = engine::Label::createWithTTF(text, ConfigUtil::font1 ? ConfigUtil::font1 : "", size);
    if (!label)
        return nullptr;
    label->setColor(ConfigUtil::color1_3B);
    label->setPosition(position);
    parent->addChild(label);
    return label;
}

std::string fitText(const std::string& text, float size, float maxWidth)
{
    auto* probe = engine::Label::createWithTTF(text, ConfigUtil::font1 ? ConfigUtil::font1 : "", size);
    if (!probe || probe->getContentSize().width <= maxWidth)
        return text;
    // The longest prefix whose text with the ellipsis fits (a binary search over
    // the characters: the width grows with the prefix).
    std::size_t lo = 0, hi = engine::utf8::length(text);
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        probe->setString(engine::utf8::prefix(text, mid) + "...");
        if (probe->getContentSize().width <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::string cut = engine::utf8::prefix(text, lo);
    while (!cut.empty() && cut.back() == ' ')
        cut.pop_back();
    return cut + "...";
}

engine::Label* addFittedLabel(engine::Node* parent, const std::string& text, float size, const engine::Vec2& position,
                              float maxWidth)
{
    return addLabel(parent, fitText(text, size, maxWidth), size, position);
}

engine::MenuItemToggle* addToggle(engine::Node* parent, const char* firstImage, const char* secondImage,
                                  const engine::Vec2& position, engine::MenuItem::Callback callback)
{
    std::string first = ConfigUtil::getImagePath(firstImage);
    std::string second = ConfigUtil::getImagePath(secondImage);
    auto* on = engine::MenuItemImage::create(first, first);
    auto* off = engine::MenuItemImage::create(second, second);
    // The click comes after the callback: switching Sound on is heard, switching it off is not.
    auto* toggle = engine::MenuItemToggle::createWithCallback(
        [callback = std::move(callback)](engine::Ref* sender) {
            if (callback)
                callback(sender);
            sound::play(sound::Effect::Tap);
        },
        {on, off});
    if (!toggle)
        return nullptr;
    auto* menu = engine::Menu::create({toggle});
    if (!menu)
        return nullptr;
    menu->setPosition(position);
    parent->addChild(menu);
    return toggle;
}

engine::TextField* addTextField(engine::Node* parent, const engine::Vec2& position, const std::string& text)
{
    auto* field = addPicture(parent, "field.png", position);
    auto* input = engine::TextField::create("", ConfigUtil::font1 ? ConfigUtil::font1 : "", 60);
    if (!input)
        return nullptr;
    input->ignoreContentAdaptWithSize(false);
    if (field) {
        const auto box = field->getBoundingBox();
        input->setPosition(box.size.width / 2, box.size.height / 2);
    }
    input->setTextColor(ConfigUtil::color1_4B);
    input->setMaxLengthEnabled(true);
    input->setMaxLength(29);
    input->setTextHorizontalAlignment(engine::TextHAlignment::Left);
    input->setTextVerticalAlignment(engine::TextVAlignment::Center);
    input->setTouchAreaEnabled(true);
    input->setTouchSize(engine::Size(812, 141));
    input->setTextAreaSize(engine::Size(812, 141));
    input->setContentSize(engine::Size(812, 141));
    input->setCursorEnabled(true);
    input->setString(text);
    if (field) {
        field->addChild(input);
    } else {
        // Without its picture the field still works, centred on the same point.
        input->setPosition(position);
        parent->addChild(input);
    }
    return input;
}

engine::Vec2 topLeftButtonPosition()
{
    // The visible area of now: a resized window shows another part of the design.
    auto* director = engine::Director::getInstance();
    const engine::Vec2 origin = director->getVisibleOrigin();
    const engine::Size visible = director->getVisibleSize();
    return engine::Vec2(origin.x + 148, origin.y + visible.height - 100);
}

engine::Vec2 topRightButtonPosition()
{
    auto* director = engine::Director::getInstance();
    const engine::Vec2 origin = director->getVisibleOrigin();
    const engine::Size visible = director->getVisibleSize();
    return engine::Vec2(origin.x + visible.width - 148, origin.y + visible.height - 100);
}

void installTouchListener(engine::Scene* scene, std::function<bool(engine::Touch*, engine::Event*)> began,
                          std::function<void(engine::Touch*, engine::Event*)> moved,
                          std::function<void(engine::Touch*, engine::Event*)> ended)
{
    auto* listener = engine::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = std::move(began);
    listener->onTouchMoved = std::move(moved);
    listener->onTouchEnded = std::move(ended);
    listener->setSwallowTouches(true);
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
}

namespace {

unsigned& assetWaitGeneration()
{
    static unsigned generation = 0;
    return generation;
}

void pollAssets(engine::Node* owner, unsigned generation, int part, std::function<void()> then)
{
    if (generation != assetWaitGeneration())
        return; // replaced by a later wait
    if (engine::Assets::present(part)) {
        engine::Assets::showWaiting(false, part);
        then();
        return;
    }
    owner->runAction(engine::Sequence::create(
        {engine::DelayTime::create(0.1f), engine::CallFunc::create([owner, generation, part, then = std::move(then)] {
             pollAssets(owner, generation, part, then);
         })}));
}

bool present(engine::Scene* target, const char* what)
{
    if (target)
        return true;
    engine::log("could not create the %s scene; staying on this one", what);
    return false;
}

} // namespace

void whenAssetsReady(engine::Node* owner, std::function<void()> then, int part)
{
    const unsigned generation = ++assetWaitGeneration();
    if (!engine::Assets::present(part))
        engine::Assets::showWaiting(true, part);
    pollAssets(owner, generation, part, std::move(then));
}

void replaceFade(float seconds, engine::Scene* target, const char* what)
{
    if (present(target, what))
        engine::Director::getInstance()->replaceScene(engine::TransitionFade::create(seconds, target));
}

void replaceFlip(float seconds, engine::Scene* target, const char* what)
{
    if (present(target, what))
        engine::Director::getInstance()->replaceScene(engine::TransitionFlipX::create(seconds, target));
}

void pushMoveIn(float seconds, engine::Scene* target, const char* what)
{
    if (present(target, what))
        engine::Director::getInstance()->pushScene(engine::TransitionMoveInB::create(seconds, target));
}

void replaceAllFade(float seconds, engine::Scene* target, const char* what)
{
    if (present(target, what))
        engine::Director::getInstance()->replaceAllScenes(engine::TransitionFade::create(seconds, target));
}

} // namespace scenekit
