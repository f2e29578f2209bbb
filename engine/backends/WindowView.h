// WindowView: the desktop backend, an SDL2 window with a hardware renderer (vsync) or,
// where none is available (e.g. under Xvfb), SDL's software renderer. The mouse is
// finger 0; text input, Enter and Backspace go to the open text field; minimise and
// restore are reported as background and foreground, the close button as the end.
// Main thread only (the thread that created it).
#pragma once

#include "engine/ui/View.h"

struct SDL_Window;

namespace engine {

class WindowView : public View {
public:
    WindowView(const std::string& title, int width, int height, bool fitToDisplay = false);
    ~WindowView() override;
    bool ok() const { return renderer_ != nullptr; }
    bool isHeadless() const override { return false; }
    void pollEvents(ViewEvents& sink) override;
    void present() override;
    void setTextInputActive(bool active) override;
    void setVSync(bool enabled) override;
    void showMessageBox(const std::string& title, const std::string& text) override;
    // True when the renderer waits for the display's refresh on present().
    bool hasVSync() const { return vsync_; }

    // The largest portrait 9:16 window no larger than want (w x h) that fits a usable
    // display area of usableW x usableH pixels, leaving `decoration` pixels for the
    // window frame and title bar. A non-positive usable area leaves `want` as it is.
    static Size fitWindow(int wantW, int wantH, int usableW, int usableH, int decoration = 48);

protected:
    // The frame follows the drawing surface's new pixel size.
    void onResized();

private:
    Vec2 mouseToDesign(int x, int y) const;
    SDL_Window* window_ = nullptr;
    bool vsync_ = false;
    bool mouseDown_ = false;
};

} // namespace engine
