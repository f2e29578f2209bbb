// SceneStack: the Director's stack of scenes and the switches between them.
//
// Scene switches (replace, push, pop) are kept until applyPending() at the start of
// the next frame, so a button handler can switch scenes safely; the last switch asked
// for in a frame wins, and a pop right after a push cancels it. Enter/exit steps: the
// new scene's onEnter when it appears (start of its transition); the old scene's onExit
// when the transition ends; for a push, the scene below runs its onExit when the push
// ends and stays on the stack; pop runs the top scene's onExit, releases it, and runs
// onEnter of the one below; replaceAll first cleans up and releases the covered
// scenes, then replaces the top.
//
// Owned by the Director; its callback runs whenever the scene on stage changes (the
// Director cancels held touches then). Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace engine {

class Scene;

class SceneStack {
public:
    // `onStageChange` runs before a scene comes on stage or a switch is applied.
    explicit SceneStack(std::function<void()> onStageChange);
    ~SceneStack();
    SceneStack(const SceneStack&) = delete;
    SceneStack& operator=(const SceneStack&) = delete;

    // The first scene, on stage at once; later calls replace.
    void run(Scene* scene);
    void replace(Scene* scene);
    void replaceAll(Scene* scene);
    void push(Scene* scene);
    void pop();
    // Carries out the switch asked for since the last frame (finishing a running
    // transition first).
    void applyPending();
    // Advances a running transition by dt; it ends (finishTransition) once finished.
    // False when no transition runs.
    bool advanceTransition(float dt);

    // The scene on the stage: a transition while one runs. Null before the first scene.
    Scene* running() const { return running_; }
    bool inTransition() const;
    std::size_t size() const { return stack_.size(); }
    // True once after a scene left the stage (its pictures may go).
    bool takeSceneLeft();

    // Ends a running transition and releases every scene, the top one first, each
    // leaving the stage and cleaned up.
    void clear();

private:
    enum class Pending { None, Replace, ReplaceAll, Push, Pop };
    void schedule(Scene* scene, Pending kind, const char* what);
    void setRunning(Scene* scene);
    void finishTransition();

    std::function<void()> onStageChange_;
    std::vector<Scene*> stack_; // retained; back() is the top
    Scene* running_ = nullptr;  // the scene on stage (top of stack)
    bool transitionIsPush_ = false;
    bool sceneLeft_ = false; // a scene left the stage this frame
    Pending pending_ = Pending::None;
    Scene* pendingScene_ = nullptr; // retained
};

} // namespace engine
