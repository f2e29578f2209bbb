// TextField: the one-line text-input widget (player name, room id).
//
// Shows its text, or its placeholder in grey while empty, in a TrueType font, aligned in
// its text area. A tap inside its touch area (when enabled, a box of the touch size
// centred on the field; otherwise its bounding box) opens the keyboard: attachWithIME().
// While attached, typed text is inserted (desktop: SDL text input; headless: the
// script's `type` and Director::insertText), Backspace deletes one character and Enter
// detaches. Closing the keyboard is detachWithIME(). Only one field is attached at a time.
// The maximum length counts characters (UTF-8 code points), not bytes: input beyond it is
// cut at a character boundary. Main thread only.
#pragma once

#include "engine/ui/Label.h"
#include "engine/ui/Widget.h"

#include <string>

namespace engine {

class TextField : public Widget {
public:
    enum class EventType { ATTACH_WITH_IME, DETACH_WITH_IME, INSERT_TEXT, DELETE_BACKWARD };
    using EventCallback = std::function<void(Ref* sender, EventType type)>;

    static TextField* create(const std::string& placeholder, const std::string& fontFile, float fontSize);

    void setString(const std::string& text); // also cut to the maximum length
    const std::string& getString() const { return text_; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return placeholder_; }
    void setTextColor(const Color4B& color);
    void setPlaceHolderColor(const Color4B& color);

    void setMaxLengthEnabled(bool enabled);
    bool isMaxLengthEnabled() const { return maxLengthEnabled_; }
    void setMaxLength(int characters);
    int getMaxLength() const { return maxLength_; }
    // Number of characters (code points) of the text.
    std::size_t getStringLength() const;

    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);
    // Fixed text area; the content size becomes the same unless set otherwise.
    void setTextAreaSize(const Size& size);
    // false: the field sizes itself to its text area (the default); true: to its text.
    void ignoreContentAdaptWithSize(bool ignore)
    {
        ignoreContentAdapt_ = ignore;
        relayout();
    }
    void setTouchAreaEnabled(bool enabled) { touchAreaEnabled_ = enabled; }
    void setTouchSize(const Size& size) { touchSize_ = size; }
    Size getTouchSize() const { return touchSize_; }
    void setCursorEnabled(bool enabled) { cursorEnabled_ = enabled; }
    bool isCursorEnabled() const { return cursorEnabled_; }

    // Opening and closing of the keyboard.
    void attachWithIME();
    void detachWithIME();
    bool isAttached() const;
    // The field whose keyboard is open, or null.
    static TextField* attachedField();

    // Keyboard input (the Director forwards to the attached field).
    void insertText(const std::string& utf8);
    void deleteBackward();

    void addEventListener(EventCallback callback) { eventCallback_ = std::move(callback); }

    bool hitTest(const Vec2& world) const override;
    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override;
    void cleanup() override;
    void onExit() override;
    ~TextField() override;

protected:
    TextField() = default;
    bool initField(const std::string& placeholder, const std::string& fontFile, float fontSize);
    bool touchBegan(Touch* touch) override;
    void touchMoved(Touch* touch) override;
    void touchEnded(Touch* touch) override;
    void touchCancelled(Touch* touch) override;
    void touchBeganOutside(Touch* touch) override;

private:
    void relayout();
    void fire(EventType type);
    std::string text_, placeholder_, fontFile_;
    float fontSize_ = 12;
    Color4B textColor_{255, 255, 255, 255};
    Color4B placeholderColor_{127, 127, 127, 255};
    bool maxLengthEnabled_ = false;
    int maxLength_ = 0;
    TextHAlignment hAlign_ = TextHAlignment::Left;
    TextVAlignment vAlign_ = TextVAlignment::Center;
    Size textArea_;
    bool ignoreContentAdapt_ = false;
    bool touchAreaEnabled_ = false;
    Size touchSize_;
    bool cursorEnabled_ = false;
    Label* label_ = nullptr; // child, shows text or placeholder
    std::uint64_t blinkTimer_ = 0;
    bool cursorOn_ = false;
    EventCallback eventCallback_;
};

} // namespace engine
