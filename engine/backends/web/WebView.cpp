#include "engine/backends/web/WebView.h"

#include "engine/core/Log.h"
#include "engine/ui/Audio.h"

#include <SDL.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

namespace engine {

namespace {
ViewEvents* gSink = nullptr;
WebView* gView = nullptr;
bool gMouseDown = false;

// The page's hidden input element (made by the page, id "burrow-input"): focusing it
// opens a phone's keyboard. Its value is kept at one sentinel character, so that every
// edit shows up as text after the sentinel (typed) or a shorter value (Backspace),
// whatever the keyboard sends as key events.
// clang-format off
EM_JS(void, burrow_input_focus, (int active), {
    var input = document.getElementById("burrow-input");
    if (!input) return;
    if (active) {
        input.value = "\u00a0";
        input.focus({preventScroll: true});
        input.setSelectionRange(1, 1);
    } else {
        input.blur();
    }
});
// clang-format on

// clang-format off
EM_JS(void, burrow_input_install, (), {
    var input = document.getElementById("burrow-input");
    if (!input || input.dataset.burrowInstalled) return;
    input.dataset.burrowInstalled = "1";
    var sentinel = "\u00a0";
    input.addEventListener("input", function() {
        var value = input.value;
        if (value.length < 1 || value.charAt(0) !== sentinel) {
            if (value.length === 0) Module._burrow_web_backspace();
            else Module.ccall("burrow_web_text", null, ["string"], [value.split(sentinel).join("")]);
        } else if (value.length > 1) {
            Module.ccall("burrow_web_text", null, ["string"], [value.substring(1)]);
        }
        input.value = sentinel;
        input.setSelectionRange(1, 1);
    });
    input.addEventListener("keydown", function(e) {
        if (e.key === "Enter") { e.preventDefault(); Module._burrow_web_enter(); }
        else if (e.key === "Backspace" && input.value === sentinel) { e.preventDefault(); Module._burrow_web_backspace(); }
    });
});
// clang-format on

Vec2 touchPoint(const EmscriptenTouchPoint& t) { return gView->cssToDesign(t.targetX, t.targetY); }

// Touches: every changed finger, in the browser's order. Returning true keeps the
// browser from scrolling, zooming and sending the same tap again as mouse events.
EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void*)
{
    if (!gSink || !gView)
        return EM_TRUE;
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged)
            continue;
        const int id = int(t.identifier & 0xffff) + 1; // finger 0 is the mouse
        switch (type) {
        case EMSCRIPTEN_EVENT_TOUCHSTART:
            gSink->touchDown(id, touchPoint(t));
            break;
        case EMSCRIPTEN_EVENT_TOUCHMOVE:
            gSink->touchMove(id, touchPoint(t));
            break;
        default: // end and cancel
            // A lifted finger is a gesture that lets the page start sound.
            Audio::getInstance()->userGesture();
            gSink->touchUp(id, touchPoint(t));
            break;
        }
    }
    return EM_TRUE;
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void*)
{
    if (!gSink || !gView || e->button != 0)
        return EM_FALSE;
    const Vec2 p = gView->cssToDesign(e->targetX, e->targetY);
    switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEDOWN:
        Audio::getInstance()->userGesture(); // a gesture that lets the page start sound
        gMouseDown = true;
        gSink->touchDown(0, p);
        break;
    case EMSCRIPTEN_EVENT_MOUSEMOVE:
        if (gMouseDown)
            gSink->touchMove(0, p);
        break;
    case EMSCRIPTEN_EVENT_MOUSEUP:
        if (gMouseDown) {
            gMouseDown = false;
            gSink->touchUp(0, p);
        }
        break;
    default:
        break;
    }
    return EM_FALSE; // keep the default: a mouse press also takes focus from the input
}
} // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void burrow_web_text(const char* utf8)
{
    if (gSink && utf8 && *utf8)
        gSink->textInput(utf8);
}
EMSCRIPTEN_KEEPALIVE void burrow_web_enter()
{
    if (gSink)
        gSink->keyEnter();
}
EMSCRIPTEN_KEEPALIVE void burrow_web_backspace()
{
    if (gSink)
        gSink->keyBackspace();
}
}

WebView::WebView(const std::string& title, int width, int height) : WindowView(title, width, height)
{
    if (!ok())
        return;
    gView = this;
    // The page keeps the canvas's pixels and scales its box when the viewport changes
    // (app/web/index.html); SDL must not resize the canvas to the window by itself.
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_))
        SDL_SetWindowResizable(window, SDL_FALSE);
    // SDL reads no keys or pointer events of its own: the page's input element and the
    // callbacks below are the only input.
    const char* canvas = "#canvas";
    emscripten_set_touchstart_callback(canvas, nullptr, EM_FALSE, onTouch);
    emscripten_set_touchmove_callback(canvas, nullptr, EM_FALSE, onTouch);
    emscripten_set_touchend_callback(canvas, nullptr, EM_FALSE, onTouch);
    emscripten_set_touchcancel_callback(canvas, nullptr, EM_FALSE, onTouch);
    emscripten_set_mousedown_callback(canvas, nullptr, EM_FALSE, onMouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, onMouse);
    burrow_input_install();
}

WebView::~WebView()
{
    if (gView == this)
        gView = nullptr;
}

void WebView::setEventSink(ViewEvents* sink) { gSink = sink; }

Vec2 WebView::cssToDesign(double x, double y) const
{
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    const double px = cssW > 0 ? x * double(width_) / cssW : x;
    const double py = cssH > 0 ? y * double(height_) / cssH : y;
    return pixelToDesign(float(px), float(py));
}

bool WebView::lowerDensity()
{
    // clang-format off
    const double now = EM_ASM_DOUBLE({ return Module.burrowDensity ? Module.burrowDensity() : 1; });
    // clang-format on
    if (now <= 1.01)
        return false;
    // clang-format off
    const double next = EM_ASM_DOUBLE({ return Module.burrowSetDensity($0); }, now - 0.5 < 1 ? 1.0 : now - 0.5);
    // clang-format on
    // SDL sizes the canvas's pixels as its window size times the density it reads now.
    if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        SDL_SetWindowSize(window, w, h);
    }
    onResized();
    log("WebView: frames run long; the canvas's pixel density is now %.1f (%dx%d pixels)", next, width_, height_);
    return true;
}

void WebView::pollEvents(ViewEvents&)
{
    // SDL's own queue still fills (window events); nothing in it is input here.
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
}

void WebView::setTextInputActive(bool active) { burrow_input_focus(active ? 1 : 0); }

void WebView::showMessageBox(const std::string&, const std::string& text)
{
    // The game draws its message boxes itself; a native box (a blocking alert in the
    // browser) is never shown.
    static bool told = false;
    if (!told) {
        told = true;
        log("WebView: native message boxes are not supported in the browser: %s", text.c_str());
    }
}

// The page sizes the canvas itself (the size it passes is what fits the screen).
View* View::createWindow(const std::string& title, int width, int height, bool)
{
    auto* view = new WebView(title, width, height);
    if (!view->ok()) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

} // namespace engine
