#include "engine/ui/Application.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Audio.h"
#include "engine/ui/Director.h"
#include "engine/ui/ScriptDriver.h"
#include "engine/ui/Store.h"
#ifdef __EMSCRIPTEN__
#include "engine/backends/web/WebLoop.h"
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace engine {

namespace {
Application*& appSlot()
{
    static Application* app = nullptr;
    return app;
}

RunOptions& currentOptions()
{
    static RunOptions options;
    return options;
}

// Set by SIGINT/SIGTERM: the loop ends at the next frame and the terminate step runs.
volatile std::sig_atomic_t stopRequested = 0;
// Only writes a flag, which is about all a signal handler may portably do; the loop notices it
// after polling events.
extern "C" void onStopSignal(int) { stopRequested = 1; }

// Platform events of the window backend, turned into Director input and life-cycle steps.
class LoopEvents : public ViewEvents {
public:
    explicit LoopEvents(Application& app) : app_(app) {}
    void touchDown(int id, const Vec2& p) override { Director::getInstance()->touchDown(p, id); }
    void touchMove(int id, const Vec2& p) override { Director::getInstance()->touchMove(p, id); }
    void touchUp(int id, const Vec2& p) override { Director::getInstance()->touchUp(p, id); }
    void textInput(const std::string& utf8) override { Director::getInstance()->insertText(utf8); }
    void keyEnter() override { Director::getInstance()->keyEnter(); }
    void keyBackspace() override { Director::getInstance()->keyBackspace(); }
    void minimised() override
    {
        // Repeated minimise events give one background call, and a foreground call only ever
        // follows a background one.
        if (!background_) {
            background_ = true;
            app_.applicationDidEnterBackground();
        }
    }
    void restored() override
    {
        if (background_) {
            background_ = false;
            app_.applicationWillEnterForeground();
        }
    }
    void closeRequested() override { closed = true; }
    bool closed = false;

private:
    Application& app_;
    bool background_ = false;
};
} // namespace

Application::Application() { appSlot() = this; }

Application::~Application()
{
    // If a newer application object has taken the slot, destroying this one leaves that entry
    // alone.
    if (appSlot() == this)
        appSlot() = nullptr;
}

Application* Application::getInstance() { return appSlot(); }

const RunOptions& Application::runOptions() { return currentOptions(); }

int Application::run(const RunOptions& options)
{
    currentOptions() = options;
    if (!options.assetRoot.empty())
        Assets::setRoot(options.assetRoot);
    if (!options.storePath.empty())
        Store::getInstance()->setPath(options.storePath);

    std::unique_ptr<ScriptDriver> script;
    if (!options.scriptFile.empty()) {
        script = ScriptDriver::fromFile(options.scriptFile);
        if (script->status() == ScriptDriver::Status::Failed) {
            std::fprintf(stderr, "%s\n", script->error().c_str());
            return 1;
        }
    }

#ifdef __EMSCRIPTEN__
    prepareWebPage();
#endif
    initGLContextAttrs();
    if (!applicationDidFinishLaunching()) {
        log("Application: launching failed");
        Director::destroyInstance();
        return 1;
    }
#ifdef __EMSCRIPTEN__
    runWebLoop(*this); // the browser runs the frames from here on
#endif

    Director* director = Director::getInstance();
    LoopEvents events(*this);
    stopRequested = 0;
    auto previousInt = std::signal(SIGINT, onStopSignal);
    auto previousTerm = std::signal(SIGTERM, onStopSignal);
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double gameTime = 0;
    int status = 0;
    for (;;) {
        const auto frameStart = Clock::now();
        View* view = director->getView();
        const bool headless = !view || view->isHeadless();
        const float interval = director->getAnimationInterval() > 0 ? director->getAnimationInterval() : 1.0f / 60;
        float dt = interval;
        if (!headless) {
            // The window follows the clock (clamped so a stall does not jump the game).
            dt = std::chrono::duration<float>(frameStart - last).count();
            if (dt <= 0 || dt > 0.25f)
                dt = interval;
        }
        last = frameStart;

        if (view)
            view->pollEvents(events);
        if (events.closed || stopRequested)
            break;
        if (script) {
            const auto s = script->tick(dt);
            if (s == ScriptDriver::Status::Failed) {
                std::fprintf(stderr, "%s\n", script->error().c_str());
                status = 1;
                break;
            }
            if (s == ScriptDriver::Status::Finished && (script->quitRequested() || headless))
                break;
        }
        director->mainLoop(dt);
        if (director->isQuitRequested())
            break;
        gameTime += dt;
        if (options.maxSeconds > 0 && gameTime >= options.maxSeconds)
            break;
        if (!headless || options.realTime)
            std::this_thread::sleep_until(
                frameStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(interval)));
    }

    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    applicationWillTerminate();
    MainQueue::instance().runPending();
    Director::destroyInstance();
    Audio::setInstance(nullptr);
    return status;
}

} // namespace engine
