// MessageBox: the modal message box shown to the player, drawn inside the game.
//
// messageBox() puts a panel over the running scene (a Director modal): a dimmed screen that takes every touch, a plate with the text
// (wrapped to the plate) and one button. The button closes the box and then runs the
// box's onClosed step (without a button picture a tap anywhere does). The game loop
// keeps running behind it; the box stays over scene switches until it is closed. The look (font, text
// colour, plate and button pictures) is set once by the game with
// setMessageBoxStyle(); without pictures the plate is a plain rectangle. Each box also
// prints "MESSAGE BOX: TEXT" on standard output and is recorded, so that tests, tools
// and bots can read what was shown; pressMessageBoxButton() presses the button of the
// box on top (the script driver's "press-ok").
// Main thread only.
#pragma once

#include "engine/ui/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Node;

struct MessageBoxRecord {
    std::string text;
    std::string title;
};

struct MessageBoxStyle {
    std::string font; // TrueType file relative to the asset root ("" : no text drawn)
    float fontSize = 64;
    Color3B textColor{0, 0, 0};
    std::string plateImage;  // the panel behind the text ("" : a plain rectangle)
    std::string buttonImage; // the default button ("" : a plain rectangle)
};

void setMessageBoxStyle(const MessageBoxStyle& style);
const MessageBoxStyle& messageBoxStyle();

// Shows a box; `buttonImage` replaces the style's button picture when not empty.
void messageBox(const std::string& text, const std::string& title, std::function<void()> onClosed = {},
                const std::string& buttonImage = "");
inline void messageBox(const char* text, const char* title)
{
    messageBox(std::string(text ? text : ""), std::string(title ? title : ""));
}

// The box on top in the running scene (its root node), or null.
Node* shownMessageBox();
// Presses the button of the box on top; false when none is shown.
bool pressMessageBoxButton();

const std::vector<MessageBoxRecord>& messageBoxHistory();
void clearMessageBoxHistory();

} // namespace engine
