#include "engine/backends/web/WebLoop.h"

#include "engine/backends/web/WebView.h"
#include "engine/core/Log.h"
#include "engine/ui/Application.h"
#include "engine/ui/Director.h"

#include <SDL.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

namespace engine {

namespace {

// Input and life-cycle events of the page, turned into Director input and steps.
class PageEvents : public ViewEvents {
public:
    explicit PageEvents(Application& app) : app_(app) {}
    void touchDown(int id, const Vec2& p) override { Director::getInstance()->touchDown(p, id); }
    void touchMove(int id, const Vec2& p) override { Director::getInstance()->touchMove(p, id); }
    void touchUp(int id, const Vec2& p) override { Director::getInstance()->touchUp(p, id); }
    void textInput(const std::string& utf8) override { Director::getInstance()->insertText(utf8); }
    void keyEnter() override { Director::getInstance()->keyEnter(); }
    void keyBackspace() override { Director::getInstance()->keyBackspace(); }
    void minimised() override
    {
        if (!background_) {
            background_ = true;
            log("WebLoop: the page is hidden: background");
            app_.applicationDidEnterBackground();
        }
    }
    void restored() override
    {
        if (background_) {
            background_ = false;
            log("WebLoop: the page is shown: foreground");
            app_.applicationWillEnterForeground();
        }
    }
    void closeRequested() override {}

private:
    Application& app_;
    bool background_ = false;
};

// Lives as long as the page: the browser calls the loop after run() has returned.
PageEvents* gEvents = nullptr;
double gLast = 0;
const Scene* gLastScene = nullptr;

// The frame pace over windows of two seconds: a window whose frames took more than
// 22 ms on average (under 45 a second) lowers the canvas's pixel density one step.
constexpr double kPaceWindowMs = 2000, kLongFrameMs = 22;
double gPaceStart = 0;
int gPaceFrames = 0;

void pace(Director& director, double now)
{
    if (gPaceStart <= 0) {
        gPaceStart = now;
        gPaceFrames = 0;
        return;
    }
    ++gPaceFrames;
    if (now - gPaceStart < kPaceWindowMs)
        return;
    const double mean = (now - gPaceStart) / gPaceFrames;
    gPaceStart = now;
    gPaceFrames = 0;
    if (mean > kLongFrameMs)
        if (auto* view = dynamic_cast<WebView*>(director.getView()))
            view->lowerDensity();
}

// One line per change of the running scene: the page's trace of where the player is
// (read by the browser tests through the console).
void traceScene(Director& director)
{
    const Scene* running = director.getRunningScene();
    if (running == gLastScene)
        return;
    gLastScene = running;
    if (running)
        log("WebLoop: scene %s", director.getRunningSceneName().c_str());
}

// One frame: the clock's step (clamped so a stall does not jump the game), the events
// SDL queued, then the director's frame.
void frame()
{
    Director* director = Director::getInstance();
    const double now = emscripten_get_now();
    const float interval = director->getAnimationInterval() > 0 ? director->getAnimationInterval() : 1.0f / 60;
    float dt = gLast > 0 ? float((now - gLast) / 1000.0) : interval;
    if (dt <= 0 || dt > 0.25f)
        dt = interval;
    gLast = now;
    if (View* view = director->getView())
        view->pollEvents(*gEvents);
    director->mainLoop(dt);
    traceScene(*director);
    pace(*director, now);
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*)
{
    if (e->hidden)
        gEvents->minimised();
    else {
        gEvents->restored();
        gLast = 0; // the hidden time is no frame step
        gPaceStart = 0;
    }
    return EM_FALSE;
}

} // namespace

void prepareWebPage()
{
    // SDL listens for keys on the canvas only (which never has the focus): the page's
    // input element is the keyboard, and SDL must not swallow its keys.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
}

void runWebLoop(Application& app)
{
    gEvents = new PageEvents(app);
    WebView::setEventSink(gEvents);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibility);
    // clang-format off
    EM_ASM({ if (Module.onGameStarted) Module.onGameStarted(); });
    // clang-format on
    // 0: at the display's refresh; true: run() never returns (the browser unwinds the
    // stack without running destructors), so main() does not tear the game down.
    emscripten_set_main_loop(frame, 0, true);
}

} // namespace engine
