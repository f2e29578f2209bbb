#include "engine/ui/TextField.h"

#include "engine/ui/TouchArea.h"

#include "engine/ui/Director.h"

#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Utf8.h"
#include "engine/ui/View.h"
#include <algorithm>

namespace engine {

namespace {
// The pointer does not own the field, so the destructor has to clear it.
TextField*& attached()
{
    static TextField* field = nullptr;
    return field;
}

void setPlatformTextInput(bool active)
{
    if (View* view = Director::getInstance()->getView())
        view->setTextInputActive(active);
}

// Drops control characters (line ends, tabs) from typed text.
std::string printable(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    // Filtering by byte keeps UTF-8 intact, because the bytes of multi-byte characters are all
    // 0x80 or above. The cast matters where char is signed: those bytes would otherwise be
    // negative and get dropped.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out.push_back(c);
    return out;
}
} // namespace

TextField* TextField::create(const std::string& placeholder, const std::string& fontFile, float fontSize)
{
    auto* field = new (std::nothrow) TextField();
    if (!field)
        return nullptr;
    if (!field->initField(placeholder, fontFile, fontSize)) {
        delete field;
        return nullptr;
    }
    field->autorelease();
    return field;
}

bool TextField::initField(const std::string& placeholder, const std::string& fontFile, float fontSize)
{
    if (!Widget::init())
        return false;
    placeholder_ = placeholder;
    fontFile_ = fontFile;
    fontSize_ = fontSize;
    // The label is drawn by the field itself (clipped to the text area), not as a child.
    label_ = Label::createWithTTF("", fontFile, fontSize);
    if (!label_)
        return false;
    // No parent holds the label, so the field keeps its own reference and releases it in the
    // destructor.
    label_->retain();
    relayout();
    return true;
}

TextField::~TextField()
{
    if (label_)
        label_->release();
    if (attached() == this)
        attached() = nullptr;
    // The timer's callback captures this and must not outlive the field. No detach event is sent
    // from here, since the retain in fire() could not keep an object alive that is already being
    // destroyed.
    if (blinkTimer_)
        Director::getInstance()->getScheduler()->unschedule(blinkTimer_);
}

TextField* TextField::attachedField() { return attached(); }

bool TextField::isAttached() const { return attached() == this; }

void TextField::setString(const std::string& text)
{
    text_ = printable(text);
    if (maxLengthEnabled_ && maxLength_ >= 0)
        text_ = utf8::prefix(text_, std::size_t(maxLength_));
    relayout();
}

void TextField::setPlaceHolder(const std::string& text)
{
    placeholder_ = text;
    relayout();
}

void TextField::setTextColor(const Color4B& color)
{
    textColor_ = color;
    relayout();
}

void TextField::setPlaceHolderColor(const Color4B& color)
{
    placeholderColor_ = color;
    relayout();
}

void TextField::setMaxLengthEnabled(bool enabled)
{
    maxLengthEnabled_ = enabled;
    // Passing the field's own text is fine: printable() builds a new string before text_ is
    // assigned. Turning the limit on therefore cuts the present text at once; turning it off
    // brings nothing back.
    setString(text_);
}

void TextField::setMaxLength(int characters)
{
    maxLength_ = characters < 0 ? 0 : characters;
    setString(text_);
}

std::size_t TextField::getStringLength() const { return utf8::length(text_); }

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    hAlign_ = alignment;
    relayout();
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    vAlign_ = alignment;
    relayout();
}

void TextField::setTextAreaSize(const Size& size)
{
    textArea_ = size;
    relayout();
}

void TextField::relayout()
{
    if (!label_)
        return;
    const bool empty = text_.empty();
    label_->setString(empty ? placeholder_ : text_);
    const Color4B& c = empty ? placeholderColor_ : textColor_;
    label_->setTextColor(c);
    const Size text = label_->getContentSize();
    const bool fixedArea = textArea_.width > 0 && textArea_.height > 0;
    if (!ignoreContentAdapt_ && fixedArea)
        setContentSize(textArea_);
    else if (!fixedArea || ignoreContentAdapt_)
        setContentSize(text);
    // Alignment works inside the fixed area if both its sides are positive; otherwise the area is
    // the text's own size and every alignment gives the same place.
    const Size area = fixedArea ? textArea_ : text;
    float x = area.width / 2, y = area.height / 2;
    if (hAlign_ == TextHAlignment::Left)
        // Longer than the area: keep the end (where typing happens) in view.
        x = (fixedArea && text.width > area.width) ? area.width - text.width / 2 : text.width / 2;
    else if (hAlign_ == TextHAlignment::Right)
        x = area.width - text.width / 2;
    if (vAlign_ == TextVAlignment::Top)
        y = area.height - text.height / 2;
    else if (vAlign_ == TextVAlignment::Bottom)
        y = text.height / 2;
    label_->setPosition(x, y);
    requestRedraw();
}

void TextField::fire(EventType type)
{
    if (eventCallback_) {
        // The callback may drop the last outside reference to the field or install another
        // listener, so the field is retained and the function copied for the length of the call.
        retain();
        auto callback = eventCallback_;
        callback(this, type);
        release();
    }
}

void TextField::attachWithIME()
{
    if (attached() == this)
        return;
    // The other field is detached first, so its detach event arrives before this field's attach
    // event and the platform input ends up switched on.
    if (TextField* other = attached())
        other->detachWithIME();
    attached() = this;
    setPlatformTextInput(true);
    cursorOn_ = true;
    // Zero means no timer. The cursor flips every half second, starting visible, so a full blink
    // takes one second.
    if (!blinkTimer_)
        blinkTimer_ = Director::getInstance()->getScheduler()->schedule(
            [this](float) {
                cursorOn_ = !cursorOn_;
                if (cursorEnabled_)
                    requestRedraw();
            },
            0.5f);
    requestRedraw();
    fire(EventType::ATTACH_WITH_IME);
}

void TextField::detachWithIME()
{
    if (attached() != this)
        return;
    // Cleared before the event fires, so a callback sees the field as detached and a nested detach
    // returns at once.
    attached() = nullptr;
    setPlatformTextInput(false);
    if (blinkTimer_) {
        Director::getInstance()->getScheduler()->unschedule(blinkTimer_);
        blinkTimer_ = 0;
    }
    requestRedraw();
    fire(EventType::DETACH_WITH_IME);
}

void TextField::insertText(const std::string& utf8Text)
{
    std::string add = printable(utf8Text);
    if (maxLengthEnabled_) {
        const std::size_t have = utf8::length(text_);
        const std::size_t max = std::size_t(maxLength_);
        // The comparison comes before the subtraction because the counts are unsigned. With a
        // limit of 8 and 6 characters present, "abcd" is cut to "ab"; at the limit nothing is
        // added and no event fires.
        add = have >= max ? std::string() : utf8::prefix(add, max - have);
    }
    if (add.empty())
        return;
    text_ += add;
    relayout();
    fire(EventType::INSERT_TEXT);
}

void TextField::deleteBackward()
{
    if (text_.empty())
        return;
    text_ = utf8::dropLast(text_);
    relayout();
    fire(EventType::DELETE_BACKWARD);
}

bool TextField::hitTest(const Vec2& world) const
{
    if (!touchAreaEnabled_)
        return Widget::hitTest(world);
    const Vec2 local = convertToNodeSpace(world);
    const float cx = getContentSize().width / 2, cy = getContentSize().height / 2;
    return touchArea(*this,
                     Rect(cx - touchSize_.width / 2, cy - touchSize_.height / 2, touchSize_.width, touchSize_.height))
        .containsPoint(local);
}

bool TextField::touchBegan(Touch*) { return true; }
void TextField::touchMoved(Touch*) {}

void TextField::touchEnded(Touch* touch)
{
    // The position is tested again on lifting, so a finger that slid off the field does not open
    // the keyboard.
    if (hitTest(touch->getLocation()))
        attachWithIME();
}

void TextField::touchCancelled(Touch*) {}

void TextField::touchBeganOutside(Touch*) { detachWithIME(); }

void TextField::cleanup()
{
    // Both cleanup() and onExit() detach; whichever runs second finds the field unattached and
    // sends no second event.
    detachWithIME();
    Widget::cleanup();
}

void TextField::onExit()
{
    detachWithIME();
    Widget::onExit();
}

void TextField::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    if (!label_)
        return;
    const Size box = getContentSize();
    const bool clip = box.width > 0 && box.height > 0;
    if (clip)
        context.clipTo(world, Rect(0, 0, box.width, box.height));
    // Not being a child, the label needs its transform combined with the field's here.
    label_->draw(context, world.then(label_->getNodeToParentTransform()), opacity);
    if (isAttached() && cursorEnabled_ && cursorOn_) {
        // A thin bar after the text (at the start of the area when empty), kept inside.
        const Size text = label_->getContentSize();
        const float h = text.height > 0 ? text.height * 0.8f : fontSize_;
        // The bar is 3 wide up to font size 45 and grows beyond that, to 4 at size 60.
        const float w = std::max(3.f, fontSize_ / 15);
        float x = text_.empty() ? label_->getPositionX() - text.width / 2 : label_->getPositionX() + text.width / 2 + 2;
        if (clip)
            x = std::min(x, box.width - w);
        // With text ending at the right edge of a box 200 wide, the bar would start at 202; the
        // limit above moves it to 197, inside the clip.
        const float y = label_->getPositionY() - h / 2;
        Color4B c = textColor_;
        // Multiplied before dividing to keep precision: alpha 200 at opacity 128 gives 100.
        c.a = static_cast<std::uint8_t>(unsigned(c.a) * opacity / 255);
        context.fillRect(world, Rect(x, y, w, h), c);
    }
    if (clip)
        context.clearClip();
}

} // namespace engine
