// GameApplication: the game's application object, called by the engine at launch,
// background, foreground and termination.
//
// Launch sets up the plugins, the view and the 1440 x 2272 design space, fills
// ConfigUtil, installs the game's scenes and runs the first one (GameScenes).
// Background stops the main loop (the room stays connected); foreground restarts it
// and has a running waiting room or game scene rejoin its room. Terminate leaves the current room. Main thread only.
#pragma once

#include "engine/ui/Application.h"

class GameApplication : public engine::Application {
public:
    GameApplication() = default;
    ~GameApplication() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;
    void initGLContextAttrs() override;
};
