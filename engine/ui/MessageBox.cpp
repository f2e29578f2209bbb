/*
 * Builds the modal message box and runs it until it is closed. messageBox() records and prints the
 * text, build() assembles the panel, and the Director then holds it as a modal. The button, a tap
 * on a box without one, and pressMessageBoxButton() all end in MessageBoxPanel::close(), which
 * runs onClosed at most once. The style and the history are shared statics; the style is read
 * while a box is being built, so changing it later leaves open boxes as they are.
 */
#include "engine/ui/MessageBox.h"

#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Touch.h"

#include <cstdio>

namespace engine {

namespace {

// Geometry of the box, in design units: the plate's width and the margins inside it.
constexpr float kPlateWidth = 1100;
// Kept on all four sides, which leaves 1100 - 2 * 90 = 920 units for a line of text.
constexpr float kMargin = 90;
constexpr float kGap = 60;
// Without a picture the button takes no room, though the gap above it still counts in the plate's
// height.
constexpr float kPlainButtonWidth = 0;
constexpr float kPlainButtonHeight = 0;

// Created on first use. messageBoxHistory() hands out this same vector, so a caller's reference
// sees later boxes and clearing.
std::vector<MessageBoxRecord>& history()
{
    static std::vector<MessageBoxRecord> records;
    return records;
}

MessageBoxStyle& style()
{
    static MessageBoxStyle s;
    return s;
}

// A node that fills its content rectangle with one colour.
class Fill : public Node {
public:
    static Fill* make(const Size& size, const Color4B& color)
    {
        auto* f = createAutoreleased<Fill>();
        if (f) {
            f->setContentSize(size);
            f->color_ = color;
        }
        return f;
    }
    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override
    {
        Color4B c = color_;
        // Scales the colour's own alpha by the inherited opacity: 140 at opacity 128 gives 140 *
        // 128 / 255 = 70.
        c.a = static_cast<std::uint8_t>(c.a * opacity / 255);
        context.fillRect(world, Rect(0, 0, getContentSize().width, getContentSize().height), c);
    }

private:
    Color4B color_;
};

// The box's root: the dimmed screen that takes every touch, and what it shows.
class MessageBoxPanel : public Node {
public:
    std::function<void()> onClosed;
    // Stays null when the box has no button; the tap handler in build() reads it at the moment of
    // the tap.
    Button* button = nullptr;
    bool closed = false;

    void close()
    {
        if (closed)
            return;
        // Set before anything else, so a nested or second close() returns early. The panel then
        // retains itself, as removeModal() may drop the last other reference. onClosed runs after
        // the removal, so it can open the next box.
        closed = true;
        retain();
        std::function<void()> then = std::move(onClosed);
        Director::getInstance()->removeModal(this);
        if (then)
            then();
        release();
    }
};

// Greedy word wrap: lines no wider than `width` when drawn in the style's font.
std::string wrap(const std::string& text, float width)
{
    const MessageBoxStyle& s = style();
    // Measures with a temporary label in the font the text will be drawn in. A failed allocation
    // counts as fitting.
    auto fits = [&](const std::string& line) {
        Label* probe = Label::createWithTTF(line, s.font, s.fontSize);
        return !probe || probe->getContentSize().width <= width;
    };
    std::string out, line, word;
    auto flushWord = [&] {
        if (word.empty())
            return;
        const std::string candidate = line.empty() ? word : line + " " + word;
        // An empty line accepts its word unmeasured, so a word wider than the plate gets a line of
        // its own, uncut. If "aaa bbb" fits but "aaa bbb ccc" does not, "aaa bbb" goes to out and
        // "ccc" starts the next line.
        if (line.empty() || fits(candidate)) {
            line = candidate;
        } else {
            out += (out.empty() ? "" : "\n") + line;
            line = word;
        }
        word.clear();
    };
    for (char c : text) {
        if (c == ' ') {
            // Runs of spaces collapse into one, because flushWord ignores an empty word.
            flushWord();
        } else if (c == '\n') {
            flushWord();
            // Ends the line even when it is empty, so "a\n\nb" keeps its blank line.
            out += (out.empty() ? "" : "\n") + line;
            line.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space after it and is still pending here.
    flushWord();
    if (!line.empty())
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

MessageBoxPanel* build(const std::string& text, const std::string& buttonImage, std::function<void()> onClosed)
{
    Director* director = Director::getInstance();
    const MessageBoxStyle& s = style();
    const Size visible = director->getVisibleSize();
    const Vec2 origin = director->getVisibleOrigin();
    const Vec2 centre(origin.x + visible.width / 2, origin.y + visible.height / 2);

    auto* panel = createAutoreleased<MessageBoxPanel>();
    if (!panel)
        return nullptr;
    panel->onClosed = std::move(onClosed);
    panel->setAnchorPoint(Vec2(0, 0));
    panel->setContentSize(visible);
    panel->setPosition(origin);

    if (auto* dim = Fill::make(visible, Color4B(0, 0, 0, 140))) {
        dim->setAnchorPoint(Vec2(0, 0));
        dim->setPosition(0, 0);
        panel->addChild(dim);
    }
    // The dimmed screen claims every touch that misses the button.
    auto* blocker = EventListenerTouchOneByOne::create();
    blocker->setSwallowTouches(true);
    blocker->onTouchBegan = [](Touch*, Event*) { return true; };
    // Without a button picture a tap anywhere closes the box.
    blocker->onTouchEnded = [panel](Touch*, Event*) {
        if (!panel->button)
            panel->close();
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(blocker, panel);

    Label* label = nullptr;
    if (!s.font.empty()) {
        label = Label::createWithTTF(wrap(text, kPlateWidth - 2 * kMargin), s.font, s.fontSize);
        // A label's colour is the node colour times its text colour, which is white by default, so
        // this shows the style's colour unchanged.
        if (label)
            label->setColor(s.textColor);
    }
    const std::string image = buttonImage.empty() ? s.buttonImage : buttonImage;
    Button* button = image.empty() ? nullptr : Button::create(image);
    const Size buttonSize = button ? button->getContentSize() : Size(kPlainButtonWidth, kPlainButtonHeight);
    const float textHeight = label ? label->getContentSize().height : 0;
    // A text 200 high and a button 120 high give 90 + 200 + 60 + 120 + 90 = 560.
    const float plateHeight = kMargin + textHeight + kGap + buttonSize.height + kMargin;
    // The panel sits at the visible origin, so its children need the centre relative to that
    // corner.
    const Vec2 plateCentre(centre.x - origin.x, centre.y - origin.y);

    Node* plate = nullptr;
    if (!s.plateImage.empty())
        if (auto* picture = Sprite::create(s.plateImage)) {
            const Size ps = picture->getContentSize();
            // Guards the divisions below against a picture of zero size.
            if (ps.width > 0 && ps.height > 0) {
                picture->setScaleX(kPlateWidth / ps.width);
                picture->setScaleY(plateHeight / ps.height);
            }
            plate = picture;
        }
    // Reached when no plate picture is named and also when the sprite could not be created.
    if (!plate)
        plate = Fill::make(Size(kPlateWidth, plateHeight), Color4B(250, 240, 215, 255));
    if (plate) {
        plate->setPosition(plateCentre);
        // The label and button become children of the panel too, not of the plate, so they do not
        // inherit its stretching; being added later, they are drawn over it.
        panel->addChild(plate);
    }
    // Y grows upwards, so the layout counts down from the top. With a plate 560 high centred at
    // 540, top is 820, a text 200 high is centred at 630 and a button 120 high at 410, leaving 90
    // below it.
    const float top = plateCentre.y + plateHeight / 2;
    if (label) {
        label->setPosition(plateCentre.x, top - kMargin - textHeight / 2);
        panel->addChild(label);
    }
    const Vec2 buttonAt(plateCentre.x, top - kMargin - textHeight - kGap - buttonSize.height / 2);
    if (button) {
        button->setPosition(buttonAt);
        button->addTouchEventListener([panel](Ref*, Widget::TouchEventType type) {
            if (type == Widget::TouchEventType::ENDED)
                panel->close();
        });
        panel->addChild(button);
        panel->button = button;
    }
    return panel;
}

} // namespace

void setMessageBoxStyle(const MessageBoxStyle& s) { style() = s; }

const MessageBoxStyle& messageBoxStyle() { return style(); }

void messageBox(const std::string& text, const std::string& title, std::function<void()> onClosed,
                const std::string& buttonImage)
{
    // Recorded before building, so the history holds the text even if the box cannot be built.
    history().push_back(MessageBoxRecord{text, title});
    std::printf("MESSAGE BOX: %s\n", text.c_str());
    // Flushed so that a program reading the output through a pipe gets the line at once.
    std::fflush(stdout);
    MessageBoxPanel* panel = build(text, buttonImage, std::move(onClosed));
    if (!panel) {
        log("MessageBox: the box could not be built");
        return;
    }
    Director::getInstance()->addModal(panel);
}

Node* shownMessageBox()
{
    const auto& modals = Director::getInstance()->modals();
    return modals.empty() ? nullptr : modals.back();
}

bool pressMessageBoxButton()
{
    // The top modal may be some other kind of node; the cast then gives null and nothing is
    // pressed.
    auto* panel = dynamic_cast<MessageBoxPanel*>(shownMessageBox());
    if (!panel)
        return false;
    // Closes directly without simulating a touch, so it also works on a box with no button.
    panel->close();
    return true;
}

const std::vector<MessageBoxRecord>& messageBoxHistory() { return history(); }

void clearMessageBoxHistory() { history().clear(); }

} // namespace engine
