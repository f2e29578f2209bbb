// WebView: the browser backend of the drawing surface, an SDL2 window on the page's
// canvas (WebGL renderer) with the page's own input.
//
// Touches (and the mouse, as finger 0) are read from the canvas's DOM events and
// handed to the event sink at once, inside the browser's event handler, so that a tap
// on a text field can focus the page's hidden input element while the browser still
// counts it as a user gesture: only then does a phone open its keyboard. Typed text,
// Enter and Backspace come from that input element. A lifted finger and a mouse press
// also tell the audio output (Audio::userGesture), which may start sound only then. (Message boxes are the game's own,
// drawn in the canvas.) Main thread only (the page's one thread).
#pragma once

#include "engine/backends/WindowView.h"

namespace engine {

class WebView : public WindowView {
public:
    WebView(const std::string& title, int width, int height);
    ~WebView() override;

    // The sink that receives input as it happens (set by the browser's main loop).
    static void setEventSink(ViewEvents* sink);

    void pollEvents(ViewEvents& sink) override;
    void setTextInputActive(bool active) override;
    void showMessageBox(const std::string& title, const std::string& text) override;

    // Canvas CSS pixels -> design coordinates.
    Vec2 cssToDesign(double x, double y) const;

    // The canvas's pixel density (the page caps it at 2) one step lower, 2 -> 1.5 -> 1,
    // for frames that run long; false when it is at 1 already.
    bool lowerDensity();
};

} // namespace engine
