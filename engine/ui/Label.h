// Label: a line (or lines) of text in a TrueType font.
//
// Used by the scenes for captions, the clock, names and countdowns. The label takes the
// size of its text (no size box); its colour is the node colour (setColor) multiplied by
// the text colour (setTextColor, white by default). An empty text has zero width and the
// font's line height. Font files are relative to the asset root; a font that cannot be
// opened logs once and the label draws nothing. Main thread only.
#pragma once

#include "engine/ui/Node.h"

#include <memory>
#include <string>

namespace engine {

class TextImage;

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

class Label : public Node {
public:
    // Never null unless allocation fails (a missing font gives a label that draws nothing).
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize);

    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return textColor_; }
    const std::string& getFontFile() const { return fontFile_; }
    float getFontSize() const { return fontSize_; }
    // Alignment of the lines of a multi-line text (default Center).
    void setAlignment(TextHAlignment alignment)
    {
        hAlign_ = alignment;
        relayout();
    }
    TextHAlignment getAlignment() const { return hAlign_; }

    void setColor(const Color3B& color) override;
    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override;

protected:
    Label();
    bool initLabel(const std::string& text, const std::string& fontFile, float fontSize);

private:
    void relayout();
    std::string text_;
    std::string fontFile_;
    float fontSize_ = 12;
    Color4B textColor_;
    TextHAlignment hAlign_ = TextHAlignment::Center;
    std::shared_ptr<TextImage> image_;
};

} // namespace engine
