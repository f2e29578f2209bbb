#include "engine/backends/WindowView.h"

#include "engine/core/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"

#include <SDL.h>

#include <algorithm>

namespace engine {

// The width gives up half the decoration, the height all of it. Wanting 720x1280 on a usable
// 1920x1080 with decoration 48 leaves 1896x1032, so h is 1032 and w is 1032 * 9 / 16 = 580.
Size WindowView::fitWindow(int wantW, int wantH, int usableW, int usableH, int decoration)
{
    const int availW = usableW - decoration / 2;
    const int availH = usableH - decoration;
    if (usableW <= 0 || usableH <= 0 || availW <= 0 || availH <= 0 || (wantW <= availW && wantH <= availH))
        return Size(float(wantW), float(wantH));
    // Portrait 9:16, as tall as the display allows, and never wider than it.
    int h = std::min(wantH, availH);
    int w = h * 9 / 16;
    // On a narrow display the width decides instead. A usable 400x1000 leaves 376x952; the height
    // would give w = 535, so w becomes 376 and h becomes 376 * 16 / 9 = 668.
    if (w > availW) {
        w = availW;
        h = w * 16 / 9;
    }
    // The integer divisions can round a tiny area down to 0 (h = 1 gives w = 0), so each side is
    // kept at 1 or more.
    return Size(float(std::max(1, w)), float(std::max(1, h)));
}

WindowView::WindowView(const std::string& title, int width, int height, bool fitToDisplay) : View(title, width, height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log("WindowView: no display: %s", SDL_GetError());
        return;
    }
    if (fitToDisplay) {
        SDL_Rect usable{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            const Size fit = fitWindow(width_, height_, usable.w, usable.h);
            if (int(fit.width) != width_ || int(fit.height) != height_)
                log("WindowView: %dx%d does not fit the usable %dx%d display; opening %dx%d", width_, height_, usable.w,
                    usable.h, int(fit.width), int(fit.height));
            width_ = int(fit.width);
            height_ = int(fit.height);
        }
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The drawing-surface attributes the application asked for (used by GL renderers).
    const SurfaceAttributes a = getSurfaceAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, a.multisamplingCount > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, a.multisamplingCount);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_, height_,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!window_) {
        log("WindowView: cannot open a window: %s", SDL_GetError());
        return;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_) {
        SDL_RendererInfo info;
        vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        log("WindowView: %dx%d window, %s renderer%s", width_, height_, info.name, vsync_ ? " with vsync" : "");
        if (software_)
            vsync_ = false;
    } else {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) {
        log("WindowView: cannot make a renderer: %s", SDL_GetError());
        return;
    }
    int w = width_, h = height_;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0) {
        width_ = w;
        height_ = h;
    }
    SDL_StopTextInput(); // opened only while a text field has the keyboard
}

WindowView::~WindowView()
{
    // The null checks let this run after a constructor that stopped early. Image drops the
    // renderer first, then the renderer goes before its window.
    if (renderer_) {
        Image::forgetRenderer(renderer_);
        SDL_DestroyRenderer(renderer_);
    }
    if (window_)
        SDL_DestroyWindow(window_);
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Vec2 WindowView::mouseToDesign(int x, int y) const
{
    // Window coordinates can differ from renderer pixels on high-density displays.
    int ww = width_, wh = height_;
    SDL_GetWindowSize(window_, &ww, &wh);
    // With 1160 pixels across a window 580 units wide, a click at x = 290 lands on pixel 580. A
    // zero window size skips the scaling and avoids a division by zero.
    const float px = ww > 0 ? float(x) * float(width_) / float(ww) : float(x);
    const float py = wh > 0 ? float(y) * float(height_) / float(wh) : float(y);
    return pixelToDesign(px, py);
}

void WindowView::pollEvents(ViewEvents& sink)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            sink.closeRequested();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                // Moves and releases are passed on only after a left press seen here, so the sink
                // gets no drag from a hovering mouse and no release without its press.
                mouseDown_ = true;
                sink.touchDown(0, mouseToDesign(e.button.x, e.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (mouseDown_)
                sink.touchMove(0, mouseToDesign(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                mouseDown_ = false;
                sink.touchUp(0, mouseToDesign(e.button.x, e.button.y));
            }
            break;
        case SDL_TEXTINPUT:
            sink.textInput(e.text.text);
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
                sink.keyEnter();
            else if (e.key.keysym.sym == SDLK_BACKSPACE)
                sink.keyBackspace();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
                sink.minimised();
                break;
            case SDL_WINDOWEVENT_RESTORED:
                sink.restored();
                requestRedraw();
                break;
            // SDL sends this event both when the user resizes the window and when the program
            // does.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                onResized();
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
                requestRedraw();
                break;
            case SDL_WINDOWEVENT_CLOSE:
                sink.closeRequested();
                break;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
}

void WindowView::onResized()
{
    // The frame follows the window's new pixel size; the design resolution's policy
    // (cover) scales the scene to it.
    int w = 0, h = 0;
    // Without a usable pixel size the old frame size is kept and only a redraw is requested.
    if (renderer_ && SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0)
        resizeFrame(w, h);
    else
        requestRedraw();
}

void WindowView::present()
{
    if (renderer_)
        SDL_RenderPresent(renderer_);
}

void WindowView::setTextInputActive(bool active)
{
    if (active)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void WindowView::setVSync(bool enabled)
{
#if SDL_VERSION_ATLEAST(2, 0, 18)
    // SDL can refuse to switch vsync on a live renderer. Then, or with an SDL older than 2.0.18,
    // vsync_ stays as it was and the base class handles the request.
    if (renderer_ && SDL_RenderSetVSync(renderer_, enabled ? 1 : 0) == 0) {
        vsync_ = enabled;
        return;
    }
#endif
    View::setVSync(enabled);
}

void WindowView::showMessageBox(const std::string& title, const std::string& text)
{
    // The call blocks until the user closes the box. If it cannot be shown, the text goes to the
    // log so the message is not lost.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), window_) != 0)
        log("WindowView: cannot show the message box (%s): %s", SDL_GetError(), text.c_str());
}

#ifndef __EMSCRIPTEN__ // the page's backend makes its own window (web/WebView.cpp)
View* View::createWindow(const std::string& title, int width, int height, bool fitToDisplay)
{
    auto* view = new WindowView(title, width, height, fitToDisplay);
    if (!view->ok()) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

#endif

} // namespace engine
