/*
 * Draws text by rendering it once into an image and reusing that image each frame. Changes to the
 * text or colour go through relayout(), which rebuilds the image and sets the node's content size
 * from it; draw() then only places the result. Colour is baked into the pixels, while alpha is
 * applied at draw time.
 */
#include "engine/ui/Label.h"

#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>

namespace engine {

Label::Label() = default;

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize)
{
    Label* label = new (std::nothrow) Label();
    if (!label)
        return nullptr;
    if (!label->initLabel(text, fontFile, fontSize)) {
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

bool Label::initLabel(const std::string& text, const std::string& fontFile, float fontSize)
{
    if (!Node::init())
        return false;
    text_ = text;
    fontFile_ = fontFile;
    fontSize_ = fontSize;
    // A font that cannot be opened does not fail creation: the label exists with size zero and
    // draws nothing.
    relayout();
    return true;
}

void Label::setString(const std::string& text)
{
    if (text == text_)
        return;
    text_ = text;
    relayout();
}

void Label::setTextColor(const Color4B& color)
{
    if (color == textColor_)
        return;
    textColor_ = color;
    relayout();
}

void Label::setColor(const Color3B& color)
{
    if (color == getColor())
        return;
    // Must come before relayout(), which reads the colour back through getColor().
    Node::setColor(color);
    relayout();
}

void Label::relayout()
{
    // Dropped first, so no early return below leaves the old text on screen.
    image_.reset();
    requestRedraw();
    TTF_Font* font = openFont(fontFile_, static_cast<int>(std::lround(fontSize_)));
    if (!font) {
        setContentSize(Size(0, 0));
        return;
    }
    if (text_.empty()) {
        // Empty text keeps the height of one line, so a layout built on it does not collapse.
        setContentSize(Size(0, float(TTF_FontLineSkip(font))));
        return;
    }
    const int align = hAlign_ == TextHAlignment::Left    ? TTF_WRAPPED_ALIGN_LEFT
                      : hAlign_ == TextHAlignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                         : TTF_WRAPPED_ALIGN_CENTER;
    // Alignment is state of the font, which labels share through openFont(), so it is set before
    // every render.
    TTF_SetFontWrappedAlign(font, align);
    // Rendered in its final colour (node colour times text colour): drawing it then needs
    // no per-pixel colour modulation, which the software blitter does slowly.
    const Color3B& c = getColor();
    // Each channel is a product scaled back to 0..255: 128 times 200 gives 100.
    const SDL_Color colour{static_cast<Uint8>(c.r * textColor_.r / 255), static_cast<Uint8>(c.g * textColor_.g / 255),
                           static_cast<Uint8>(c.b * textColor_.b / 255), 255};
    // A wrap width of 0 breaks lines only at newlines in the text.
    SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(font, text_.c_str(), colour, 0);
    if (!surface) {
        setContentSize(Size(0, float(TTF_FontLineSkip(font))));
        return;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba)
        return;
    image_ = std::make_shared<TextImage>(rgba);
    setContentSize(Size(float(rgba->w), float(rgba->h)));
}

void Label::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    if (!image_)
        return;
    // Opacity 128 with text alpha 128 gives 64. White is passed as the tint because the colour is
    // already in the pixels.
    const auto alpha = static_cast<std::uint8_t>(unsigned(opacity) * textColor_.a / 255);
    context.drawImage(*image_, world, getContentSize().width, getContentSize().height, alpha, Color3B(255, 255, 255));
}

} // namespace engine
