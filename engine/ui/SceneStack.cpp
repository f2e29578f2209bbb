#include "engine/ui/SceneStack.h"

#include "engine/core/Log.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Transition.h"

#include <utility>

namespace engine {

namespace {
TransitionScene* asTransition(Scene* scene) { return dynamic_cast<TransitionScene*>(scene); }
} // namespace

SceneStack::SceneStack(std::function<void()> onStageChange) : onStageChange_(std::move(onStageChange)) {}

SceneStack::~SceneStack() { clear(); }

void SceneStack::clear()
{
    if (pendingScene_) {
        pendingScene_->release();
        pendingScene_ = nullptr;
    }
    pending_ = Pending::None;
    if (TransitionScene* t = asTransition(running_)) {
        if (Scene* out = t->getOutScene(); out && out->isRunning()) {
            out->onExit();
            if (!transitionIsPush_)
                out->cleanup();
        }
        if (Scene* in = t->getInScene(); in && in->isRunning()) {
            in->onExit();
            in->cleanup();
        }
        t->finish();
    }
    while (!stack_.empty()) {
        Scene* s = stack_.back();
        stack_.pop_back();
        if (s->isRunning())
            s->onExit();
        s->cleanup();
        s->release();
    }
    running_ = nullptr;
}

bool SceneStack::inTransition() const { return asTransition(running_) != nullptr; }

bool SceneStack::takeSceneLeft() { return std::exchange(sceneLeft_, false); }

void SceneStack::run(Scene* scene)
{
    if (!scene) {
        log("Director: runWithScene without a scene; ignored");
        return;
    }
    if (running_ || !stack_.empty()) {
        replace(scene);
        return;
    }
    scene->retain();
    stack_.push_back(scene);
    setRunning(scene);
}

void SceneStack::replace(Scene* scene) { schedule(scene, Pending::Replace, "replaceScene"); }

void SceneStack::replaceAll(Scene* scene) { schedule(scene, Pending::ReplaceAll, "replaceAllScenes"); }

void SceneStack::push(Scene* scene) { schedule(scene, Pending::Push, "pushScene"); }

// Keeps the scene until the next frame starts; the last switch asked for in a frame wins.
void SceneStack::schedule(Scene* scene, Pending kind, const char* what)
{
    if (!scene) {
        log("Director: %s without a scene; ignored", what);
        return;
    }
    if (stack_.empty()) {
        run(scene);
        return;
    }
    scene->retain();
    if (pendingScene_)
        pendingScene_->release();
    pendingScene_ = scene;
    pending_ = kind;
}

void SceneStack::pop()
{
    if (pending_ == Pending::Push && pendingScene_) {
        // A pop right after a push cancels it.
        pendingScene_->release();
        pendingScene_ = nullptr;
        pending_ = Pending::None;
        return;
    }
    if (stack_.size() < 2) {
        log("Director: popScene with no scene below; ignored");
        return;
    }
    if (pendingScene_) {
        pendingScene_->release();
        pendingScene_ = nullptr;
    }
    pending_ = Pending::Pop;
}

// Puts a scene that is already on the stack on stage.
void SceneStack::setRunning(Scene* scene)
{
    onStageChange_();
    running_ = scene;
    requestRedraw();
    if (TransitionScene* t = asTransition(scene)) {
        t->onEnter();
        t->getInScene()->onEnter();
        if (t->isFinished() && t->getDuration() <= 0)
            finishTransition();
        return;
    }
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
}

bool SceneStack::advanceTransition(float dt)
{
    TransitionScene* t = asTransition(running_);
    if (!t)
        return false;
    t->advance(dt);
    requestRedraw();
    if (t->isFinished())
        finishTransition();
    return true;
}

void SceneStack::finishTransition()
{
    TransitionScene* t = asTransition(running_);
    if (!t)
        return;
    t->retain();
    Scene* in = t->getInScene();
    in->retain();
    if (Scene* out = t->getOutScene()) {
        out->onExit();
        if (!transitionIsPush_)
            out->cleanup();
    }
    t->finish();
    t->onExit();
    t->cleanup();
    // The transition's stack slot now holds the new scene.
    for (auto& s : stack_) {
        if (s == t) {
            s = in;
            in->retain();
            t->release();
        }
    }
    running_ = in;
    in->onEnterTransitionDidFinish();
    in->release();
    t->release();
    sceneLeft_ = true;
    requestRedraw();
}

void SceneStack::applyPending()
{
    if (pending_ == Pending::None)
        return;
    if (inTransition())
        finishTransition();
    const Pending what = pending_;
    Scene* scene = pendingScene_;
    pending_ = Pending::None;
    pendingScene_ = nullptr; // its reference moves to the stack
    onStageChange_();

    if (what == Pending::Pop) {
        Scene* top = stack_.back();
        stack_.pop_back();
        if (top->isRunning())
            top->onExit();
        top->cleanup();
        top->release();
        Scene* below = stack_.back();
        running_ = below;
        sceneLeft_ = true;
        requestRedraw();
        below->onEnter();
        below->onEnterTransitionDidFinish();
        return;
    }

    if (what == Pending::ReplaceAll) {
        // The covered scenes go first (they ran their onExit when they were covered).
        while (stack_.size() > 1) {
            Scene* covered = stack_.front();
            stack_.erase(stack_.begin());
            if (covered->isRunning())
                covered->onExit();
            covered->cleanup();
            covered->release();
        }
        sceneLeft_ = true;
    }
    const bool replace = what == Pending::Replace || what == Pending::ReplaceAll;
    Scene* previous = stack_.back();
    if (replace)
        stack_.back() = scene;
    else
        stack_.push_back(scene);

    if (TransitionScene* t = asTransition(scene)) {
        transitionIsPush_ = what == Pending::Push;
        t->begin(previous); // the transition keeps the old scene until it ends
        if (replace)
            previous->release();
        setRunning(scene);
        return;
    }
    previous->onExit();
    if (replace) {
        previous->cleanup();
        previous->release();
        sceneLeft_ = true;
    }
    setRunning(scene);
}

} // namespace engine
