// Director: runs the scenes, the frame loop step, the clock, touches and keyboard input.
//
// Used by the application object (launch, background, foreground), by every scene (scene
// switches), by the backends' loop and the script driver (input, frames) and by tests.
// One instance (getInstance); destroyInstance() tears everything down (tests).
//
// One frame, mainLoop(dt), when animating: apply a pending scene switch, run the
// main-thread queue (MainQueue::runPending, once), advance the scheduler and actions,
// advance a running transition, draw the scene (if a view is set and something
// changed), then drain the autorelease pool. While stopped (stopAnimation: the
// application is in the background) a frame does nothing.
//
// Its parts: the scene stack and its switches (SceneStack, which states when a switch
// takes effect and the enter/exit steps), the input routing (DirectorInput.cpp: touches
// to the scene or the top modal node, keys to the open text field) and the frame
// drawing (FrameDrawer). Main thread only.
#pragma once

#include "engine/ui/Action.h"
#include "engine/ui/FrameDrawer.h"
#include "engine/ui/SceneStack.h"
#include "engine/ui/Scheduler.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Types.h"

#include <string>
#include <vector>

namespace engine {

class Node;
class Scene;
class View;

class Director {
public:
    static Director* getInstance();
    // Releases every scene, the view, actions and timers, and drains the autorelease
    // pool. The next getInstance() starts fresh.
    static void destroyInstance();

    // --- view and geometry ------------------------------------------------------------
    View* getOpenGLView() const { return view_; }
    View* getView() const { return view_; }
    void setOpenGLView(View* view) { setView(view); }
    void setView(View* view); // retains
    // Design size (1440 x 2272 once set) and the visible part of it (cover policy).
    Size getWinSize() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;

    // --- loop settings ----------------------------------------------------------------
    void setAnimationInterval(float seconds) { interval_ = seconds; }
    float getAnimationInterval() const { return interval_; }
    void setDisplayStats(bool show)
    {
        stats_ = show;
        dirty_ = true;
    }
    bool isDisplayStats() const { return stats_; }
    void stopAnimation() { animating_ = false; }
    void startAnimation()
    {
        animating_ = true;
        dirty_ = true;
    }
    bool isAnimating() const { return animating_; }

    // --- scenes -----------------------------------------------------------------------
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    void pushScene(Scene* scene);
    void popScene();
    // Replaces the top scene like replaceScene and releases every scene below it (each
    // covered scene is cleaned up first): the new scene is then the only one on the stack.
    void replaceAllScenes(Scene* scene);
    // The scene on the stage: a transition while one runs. Null before the first scene.
    Scene* getRunningScene() const { return scenes_.running(); }
    // className() of the running scene, "" when none.
    std::string getRunningSceneName() const;
    bool isSendCleanupToScene() const { return false; }
    bool isInTransition() const;
    std::size_t sceneStackSize() const { return scenes_.size(); }
    // Asks the program to end (the Application's loop terminates after this frame).
    void end() { quitRequested_ = true; }
    bool isQuitRequested() const { return quitRequested_; }

    // --- frame ------------------------------------------------------------------------
    // One frame with dt seconds of game time (see the banner). Tests call it directly
    // with a fixed step.
    void mainLoop(float dt);
    // Runs frames of getAnimationInterval() until `seconds` of game time have passed.
    void advance(float seconds);
    // Draws the current state now (even if nothing changed); false without a view.
    bool drawFrame();
    void markDirty() { dirty_ = true; }
    std::uint64_t getTotalFrames() const { return frames_; }
    // Draw calls of the last drawn frame, and the frames per second the overlay shows.
    unsigned getDrawCalls() const { return drawer_.drawCalls(); }
    float getFrameRate() const { return drawer_.frameRate(); }
    // Game time since the director was created (sum of dt).
    double getTime() const { return time_; }

    // --- input (design coordinates, finger id 0 for a single finger) ------------------
    // Dropped while a transition runs or before a scene runs.
    void touchDown(const Vec2& location, int id = 0);
    void touchMove(const Vec2& location, int id = 0);
    void touchUp(const Vec2& location, int id = 0);
    void touchCancel(int id = -1);
    // Keyboard: to the text field whose keyboard is open; false when none is.
    bool insertText(const std::string& utf8);
    bool keyEnter();
    bool keyBackspace();

    // --- services ---------------------------------------------------------------------
    EventDispatcher* getEventDispatcher() { return &dispatcher_; }
    Scheduler* getScheduler() { return &scheduler_; }
    ActionManager* getActionManager() { return &actions_; }
    // Nodes drawn over every scene (the ad banner); retained.
    void addOverlay(Node* node);
    void removeOverlay(Node* node);
    // Modal nodes (message boxes) drawn over the overlays; while one is shown a new touch
    // goes to the top one only, not to the scene. Retained.
    void addModal(Node* node);
    void removeModal(Node* node);
    const std::vector<Node*>& modals() const { return modals_; }
    // Screenshot of the current state (draws first) to a PNG file.
    bool saveScreenshot(const std::string& pngFile);

private:
    Director();
    ~Director();
    void render(bool present);

    View* view_ = nullptr;
    float interval_ = 1.0f / 60;
    bool stats_ = false;
    bool animating_ = true;
    bool quitRequested_ = false;
    bool dirty_ = true;
    EventDispatcher dispatcher_;
    // Declared after the dispatcher: a change of the scene on stage cancels its touches.
    SceneStack scenes_{[this] { dispatcher_.touchCancelled(-1); }};
    std::vector<Node*> overlays_;
    std::vector<Node*> modals_;
    Scheduler scheduler_;
    ActionManager actions_;
    FrameDrawer drawer_;
    std::uint64_t frames_ = 0;
    double time_ = 0;
};

} // namespace engine
