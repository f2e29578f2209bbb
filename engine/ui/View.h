// View: the drawing surface (a desktop window or an off-screen headless surface).
//
// Created by the program (View::createWindow / View::createHeadless, or View::create
// which picks the backend chosen at start: Application::run's options) and handed to
// the Director. The view maps design coordinates to its pixels by the design
// resolution and policy. Cover: one uniform scale max(w/designW, h/designH), the
// overflowing axis cut equally on both sides; visible size = screen / scale, centred
// (1080 x 1920 screen, 1440 x 2272 design: visible 1278 x 2272, origin (81, 0)).
// Contain: one uniform scale min(w/designW, h/designH), so the whole design area
// shows; the visible area is the whole screen, wider or taller than the design with
// equal margins (1280 x 720 screen: visible 4039 x 2272, origin (-1300, 0)).
// Main thread only. Calls a backend does not support log once and do nothing.
#pragma once

#include "engine/core/Ref.h"
#include "engine/ui/Types.h"

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Renderer;

namespace engine {

enum class ResolutionPolicy { Cover, ExactFit, ShowAll, Contain };

// Drawing-surface attributes requested before the view is made.
struct SurfaceAttributes {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8,
        multisamplingCount = 0;
};

// What a backend reports from its event pump.
struct ViewEvents {
    virtual ~ViewEvents() = default;
    virtual void touchDown(int id, const Vec2& design) = 0;
    virtual void touchMove(int id, const Vec2& design) = 0;
    virtual void touchUp(int id, const Vec2& design) = 0;
    virtual void textInput(const std::string& utf8) = 0;
    virtual void keyEnter() = 0;
    virtual void keyBackspace() = 0;
    virtual void minimised() = 0;
    virtual void restored() = 0;
    virtual void closeRequested() = 0;
};

class View : public Ref {
public:
    // A desktop window of width x height pixels (SDL2). Null when no display is available.
    // With fitToDisplay the size is shrunk (portrait 9:16) to fit the usable display.
    // The window can be resized; the design resolution's policy applies to each size.
    static View* createWindow(const std::string& title, int width, int height, bool fitToDisplay = false);
    // An off-screen surface of width x height pixels; needs no display.
    static View* createHeadless(const std::string& title, int width, int height);
    // The backend and size chosen at start (default: headless 720 x 1280).
    static View* create(const std::string& title);
    static void setSurfaceAttributes(const SurfaceAttributes& attributes);
    static SurfaceAttributes getSurfaceAttributes();

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return design_; }
    Size getFrameSize() const { return Size(float(width_), float(height_)); }
    float getScale() const { return scale_; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    const std::string& getTitle() const { return title_; }

    // Pixel <-> design coordinates (pixels: origin top-left, y down).
    Vec2 pixelToDesign(float px, float py) const;
    Vec2 designToPixel(const Vec2& design) const;

    virtual bool isHeadless() const = 0;
    // Delivers pending platform events (window backend); headless has none.
    virtual void pollEvents(ViewEvents& sink) { (void)sink; }
    // Shows the frame just drawn.
    virtual void present() {}
    // Opens or closes the platform's text input.
    virtual void setTextInputActive(bool active) { (void)active; }
    virtual void setVSync(bool enabled);
    // Native message box; headless prints instead (see MessageBox.h).
    virtual void showMessageBox(const std::string& title, const std::string& text) = 0;

    // The last drawn frame as RGBA bytes, row-major from the top-left.
    std::vector<std::uint8_t> readPixels() const;
    // RGBA of one pixel of the last frame (x, y from the top-left); (0,0,0,0) outside.
    Color4B readPixel(int x, int y) const;
    bool saveScreenshot(const std::string& pngFile) const;

    SDL_Renderer* renderer() const { return renderer_; }
    // True when drawing is done by the CPU (headless, or a window without acceleration).
    bool isSoftwareRendering() const { return software_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }

protected:
    View(const std::string& title, int width, int height);
    // The drawing surface now has width x height pixels (a resized window).
    void resizeFrame(int width, int height);
    std::string title_;
    int width_, height_;
    SDL_Renderer* renderer_ = nullptr;
    bool software_ = true;

private:
    void updateScale();
    Size design_;
    ResolutionPolicy policy_ = ResolutionPolicy::Cover;
    float scale_ = 1, scaleX_ = 1, scaleY_ = 1;
};

} // namespace engine
