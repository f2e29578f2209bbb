// Transition: a scene that animates the switch from the running scene to a new one.
//
// Hand it to Director::replaceScene or pushScene instead of the new scene itself:
//   director->replaceScene(TransitionFade::create(0.5f, Home::createScene()));
// While it runs, the Director's running scene is the transition (className
// "TransitionFade", "TransitionFlipX", "TransitionMoveInB"), touches are dropped, and
// both scenes are drawn. The new scene's onEnter runs when the transition starts (it
// appears); the outgoing scene's onExit runs when it ends; then the new scene becomes the
// running scene and gets onEnterTransitionDidFinish. A null scene makes create()
// return null (the Director ignores a null scene with a log line). Main thread only.
#pragma once

#include "engine/ui/Scene.h"

namespace engine {

class TransitionScene : public Scene {
public:
    Scene* getInScene() const { return in_; }
    Scene* getOutScene() const { return out_; }
    float getDuration() const { return duration_; }
    float getElapsed() const { return static_cast<float>(elapsed_); }
    // Time is summed in double with a small tolerance, as the actions do, so a 1 s
    // transition at 1/60 s a frame ends on frame 60, not 61.
    bool isFinished() const { return elapsed_ >= duration_ - 1e-6; }
    ~TransitionScene() override;

    // Director internals: start with the scene being left (may be null), advance, draw.
    void begin(Scene* outScene);
    void advance(float dt) { elapsed_ += dt; }
    void drawTransition(RenderContext& context);
    void finish(); // drops the reference to the outgoing scene
    bool initTransitionFor(float duration, Scene* in) { return initTransition(duration, in); }

protected:
    TransitionScene() = default;
    bool initTransition(float duration, Scene* in);
    float progress() const { return duration_ <= 0 || isFinished() ? 1.f : static_cast<float>(elapsed_ / duration_); }
    virtual void drawScenes(RenderContext& context, float progress) = 0;

    Scene* in_ = nullptr;  // retained
    Scene* out_ = nullptr; // retained while the transition runs
    float duration_ = 0;
    double elapsed_ = 0;
};

// Out to black over the first half, in from black over the second half.
class TransitionFade : public TransitionScene {
public:
    static TransitionFade* create(float duration, Scene* scene);
    std::string className() const override { return "TransitionFade"; }

protected:
    void drawScenes(RenderContext& context, float progress) override;
};

// The old scene turns around the vertical axis (first half), the new one turns in.
class TransitionFlipX : public TransitionScene {
public:
    static TransitionFlipX* create(float duration, Scene* scene);
    std::string className() const override { return "TransitionFlipX"; }

protected:
    void drawScenes(RenderContext& context, float progress) override;
};

// The new scene slides up from below the screen over the old one.
class TransitionMoveInB : public TransitionScene {
public:
    static TransitionMoveInB* create(float duration, Scene* scene);
    std::string className() const override { return "TransitionMoveInB"; }

protected:
    void drawScenes(RenderContext& context, float progress) override;
};

} // namespace engine
