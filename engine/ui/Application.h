// Application: the program's application object and the engine's main loop.
//
// The game derives its application class from it and overrides the life-cycle steps.
// The program's main() creates that object, fills RunOptions (backend, window size,
// script, asset root, store path) and calls run(), which:
//   1. calls initGLContextAttrs() (the drawing-surface attributes),
//   2. calls applicationDidFinishLaunching() (the game gets the Director, makes the view
//      with View::create(title) if getOpenGLView() is null, and runs its first scene),
//   3. loops frames until the window is closed, the script ends, Director::end() or
//      SIGINT/SIGTERM, sleeping to the frame interval (window and real-time headless);
//   4. calls applicationWillTerminate() and returns the exit status.
// The window backend maps minimise/restore to applicationDidEnterBackground /
// applicationWillEnterForeground and the close button to the end of the loop.
// Main thread only (run() on the thread that called it).
#pragma once

#include "engine/ui/View.h"

#include <string>

namespace engine {

struct RunOptions {
    bool headless = false;
    int width = 720; // pixels
    int height = 1280;
    // Window only: the size above is shrunk (keeping 9:16) to fit the display's usable
    // area. A size given on purpose (--size) is kept as it is.
    bool fitToDisplay = true;
    std::string scriptFile; // "" for none (see ScriptDriver.h)
    std::string assetRoot;  // "" keeps the default (BURROW_ASSETS or the repo's assets/)
    std::string storePath;  // "" keeps the default (see Store.h)
    // Headless only: false runs frames back to back instead of at the frame interval.
    bool realTime = true;
    // End after this many seconds of game time (0: no limit); for benchmarks and demos.
    double maxSeconds = 0;
};

class Application {
public:
    Application();
    virtual ~Application();
    // The one application object (the last constructed), or null.
    static Application* getInstance();

    // Life-cycle steps the game overrides.
    virtual void initGLContextAttrs() {}
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() {}

    // Runs the program (see the banner). Returns the exit status: 0 normally, 1 when
    // launching failed or a script failed.
    int run(const RunOptions& options);
    // The options of the current run (View::create reads them).
    static const RunOptions& runOptions();
};

} // namespace engine
