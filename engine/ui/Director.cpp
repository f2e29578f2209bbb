/*
 * Owns the scene stack, overlays, modals, timers, actions and view, and advances them one frame at
 * a time. Once a scene is on the stack, switches are only recorded; mainLoop applies the pending
 * one first, then runs queued work, timers, actions and any transition, draws if something changed
 * and drains the autorelease pool. A stored scene or node holds one retained reference, given up
 * when it leaves its container. During a transition the top stack slot holds the TransitionScene,
 * until finishTransition puts the incoming scene there.
 */
#include "engine/ui/Director.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/core/Ref.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Scene.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Transition.h"
#include "engine/ui/View.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {
Director*& instanceSlot()
{
    static Director* director = nullptr;
    return director;
}

// A null scene gives null, so callers can pass running_ without checking it.
TransitionScene* asTransition(Scene* scene) { return dynamic_cast<TransitionScene*>(scene); }

double wallSeconds()
{
    using namespace std::chrono;
    // A monotonic clock with an arbitrary zero: only differences between two readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The font of the statistics overlay: the game's font when present, else a system one.
std::string statsFont()
{
    if (Assets::exists("fonts/GochiHand-Regular.ttf"))
        return "fonts/GochiHand-Regular.ttf";
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}
} // namespace

Director* Director::getInstance()
{
    Director*& d = instanceSlot();
    if (!d)
        d = new Director();
    return d;
}

void Director::destroyInstance()
{
    Director*& d = instanceSlot();
    if (!d)
        return;
    delete d;
    // Cleared after the delete, because teardown code such as Ads::reset calls getInstance and
    // must find this object, not create a second one.
    d = nullptr;
    AutoreleasePool::instance().clear();
    // Comes after the pool is emptied, since pooled objects may hold the last use of an image.
    Image::trimCache();
}

Director::Director() { fpsWindowStart_ = wallSeconds(); }

Director::~Director()
{
    dispatcher_.touchCancelled(-1);
    if (pendingScene_) {
        pendingScene_->release();
        pendingScene_ = nullptr;
    }
    // Ending in mid-transition: the incoming scene is not on the stack, so it is exited and
    // cleaned up here. The outgoing scene of a push still has its own slot, so its cleanup is left
    // to the loop below.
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
    if (TextField* f = TextField::attachedField())
        f->detachWithIME();
    // Must come before the overlay loop and scheduler_.clear(): it removes its banner with
    // removeOverlay and unschedules its timers.
    Ads::reset();
    for (Node* n : overlays_) {
        if (n->isRunning())
            n->onExit();
        n->cleanup();
        n->release();
    }
    overlays_.clear();
    for (Node* n : modals_) {
        if (n->isRunning())
            n->onExit();
        n->cleanup();
        n->release();
    }
    modals_.clear();
    if (statsLabel_) {
        statsLabel_->release();
        statsLabel_ = nullptr;
    }
    scheduler_.clear();
    // Releasing actions and scenes can autorelease more; drain until quiet.
    for (int i = 0; i < 8; ++i) {
        // Repeated because emptying one can refill the other; the fixed count keeps the loop
        // bounded.
        actions_.clear();
        AutoreleasePool::instance().clear();
    }
    if (view_) {
        view_->release();
        view_ = nullptr;
    }
}

void Director::setView(View* view)
{
    if (view == view_)
        return;
    if (view)
        view->retain();
    if (view_)
        view_->release();
    view_ = view;
    requestRedraw();
}

Size Director::getWinSize() const
{
    if (view_) {
        const Size d = view_->getDesignResolutionSize();
        // A design resolution counts only when both sides are positive; otherwise the frame size
        // stands in.
        if (d.width > 0 && d.height > 0)
            return d;
        return view_->getFrameSize();
    }
    return Size(1440, 2272);
}

Size Director::getVisibleSize() const { return view_ ? view_->getVisibleSize() : getWinSize(); }

Vec2 Director::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2(0, 0); }

std::string Director::getRunningSceneName() const { return running_ ? running_->className() : std::string(); }

bool Director::isInTransition() const { return asTransition(running_) != nullptr; }

// --- scene switches -------------------------------------------------------------------

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        log("Director: runWithScene without a scene; ignored");
        return;
    }
    // With a scene already present this becomes a replace on the next frame. Otherwise the scene
    // enters before this call returns.
    if (running_ || !stack_.empty()) {
        replaceScene(scene);
        return;
    }
    scene->retain();
    stack_.push_back(scene);
    setRunning(scene);
}

void Director::replaceScene(Scene* scene) { scheduleReplace(scene, Pending::Replace, "replaceScene"); }

void Director::replaceAllScenes(Scene* scene) { scheduleReplace(scene, Pending::ReplaceAll, "replaceAllScenes"); }

// Keeps the scene until the next frame starts; the last switch asked for in a frame wins.
void Director::scheduleReplace(Scene* scene, Pending kind, const char* what)
{
    if (!scene) {
        log("Director: %s without a scene; ignored", what);
        return;
    }
    if (stack_.empty()) {
        runWithScene(scene);
        return;
    }
    // Retained before the old pending scene is released: if the same scene is asked for twice, the
    // other order could destroy it.
    scene->retain();
    if (pendingScene_)
        pendingScene_->release();
    pendingScene_ = scene;
    // Also overrides a pop recorded earlier in the frame.
    pending_ = kind;
}

void Director::pushScene(Scene* scene)
{
    if (!scene) {
        log("Director: pushScene without a scene; ignored");
        return;
    }
    if (stack_.empty()) {
        runWithScene(scene);
        return;
    }
    scene->retain();
    if (pendingScene_)
        pendingScene_->release();
    pendingScene_ = scene;
    pending_ = Pending::Push;
}

void Director::popScene()
{
    if (pending_ == Pending::Push && pendingScene_) {
        // A pop right after a push cancels it.
        pendingScene_->release();
        pendingScene_ = nullptr;
        pending_ = Pending::None;
        return;
    }
    // The last scene cannot be popped, which lets applyPendingSwitch rely on one being below.
    if (stack_.size() < 2) {
        log("Director: popScene with no scene below; ignored");
        return;
    }
    if (pendingScene_) {
        pendingScene_->release();
        pendingScene_ = nullptr;
    }
    // Only the kind is stored, so two pops within one frame remove one scene.
    pending_ = Pending::Pop;
}

// Puts a scene that is already on the stack on stage.
void Director::setRunning(Scene* scene)
{
    dispatcher_.touchCancelled(-1);
    running_ = scene;
    requestRedraw();
    // Both the transition and its incoming scene enter now, but the incoming scene's
    // onEnterTransitionDidFinish waits for finishTransition. With a duration of zero or less that
    // can happen within this call.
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

void Director::finishTransition()
{
    TransitionScene* t = asTransition(running_);
    if (!t)
        return;
    // These local references keep both scenes alive while callbacks run and the stack slot changes
    // hands.
    t->retain();
    Scene* in = t->getInScene();
    in->retain();
    if (Scene* out = t->getOutScene()) {
        out->onExit();
        // A pushed-over scene exits but is not cleaned up, because a later pop brings it back.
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
            // The slot's reference to the transition is exchanged for one to the new scene, so the
            // counts stay balanced.
            in->retain();
            t->release();
        }
    }
    running_ = in;
    // Called once running_ and the stack name the new scene, so code in this callback sees the
    // finished state.
    in->onEnterTransitionDidFinish();
    in->release();
    t->release();
    sceneLeft_ = true;
    requestRedraw();
}

void Director::applyPendingSwitch()
{
    if (pending_ == Pending::None)
        return;
    // A transition still under way is completed at once, so that the top slot holds a plain scene
    // before it is replaced, covered or popped.
    if (isInTransition())
        finishTransition();
    const Pending what = pending_;
    Scene* scene = pendingScene_;
    // Cleared before any scene callback below, so a switch requested from onExit or onEnter is
    // kept for the next frame.
    pending_ = Pending::None;
    pendingScene_ = nullptr; // its reference moves to the stack
    dispatcher_.touchCancelled(-1);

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
        // The uncovered scene gets onEnter again, so its onEnter runs each time it returns to the
        // stage.
        below->onEnter();
        below->onEnterTransitionDidFinish();
        return;
    }

    // With A, B and C on the stack and D replacing all, A and B are removed here and C's slot is
    // then given to D, leaving D alone.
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
        // Has to precede the release below, which gives up the stack's reference to the old scene.
        t->begin(previous); // the transition keeps the old scene until it ends
        if (replace)
            previous->release();
        setRunning(scene);
        return;
    }
    // Without a transition the old scene exits before the new one enters; after a push it skips
    // cleanup and stays in its slot.
    previous->onExit();
    if (replace) {
        previous->cleanup();
        previous->release();
        sceneLeft_ = true;
    }
    setRunning(scene);
}

// --- frame ----------------------------------------------------------------------------

void Director::mainLoop(float dt)
{
    // A stopped Director holds back everything, including pending switches and work in the main
    // queue.
    if (!animating_)
        return;
    applyPendingSwitch();
    MainQueue::instance().runPending();
    scheduler_.update(dt);
    actions_.update(dt);
    if (TransitionScene* t = asTransition(running_)) {
        t->advance(dt);
        requestRedraw();
        if (t->isFinished())
            finishTransition();
    }
    time_ += dt;
    ++frames_;
    ++fpsWindowFrames_;
    const double now = wallSeconds();
    // The rate is averaged over at least one second of wall time: 61 frames in 1.02 s give 59.8.
    if (now - fpsWindowStart_ >= 1.0) {
        fps_ = float(double(fpsWindowFrames_) / (now - fpsWindowStart_));
        fpsWindowStart_ = now;
        fpsWindowFrames_ = 0;
    }
    // A frame in which nothing asked for a redraw draws and presents nothing.
    if (view_ && (redrawFlag() || dirty_))
        render(true);
    // Drained after drawing, so objects autoreleased during this frame last until its end.
    AutoreleasePool::instance().clear();
    if (sceneLeft_) {
        // The old scene is gone now: let go of the pictures nothing shows any more.
        sceneLeft_ = false;
        Image::trimCache();
    }
}

void Director::advance(float seconds)
{
    const float step = interval_ > 0 ? interval_ : 1.0f / 60;
    // The small subtraction stops a quotient just above a whole number from adding a step. At
    // 1/60, 0.5 s takes 30 steps and 0.51 s takes 31; zero or negative time takes none.
    const int n = int(std::ceil(double(seconds) / step - 1e-6));
    for (int i = 0; i < n; ++i)
        mainLoop(step);
}

bool Director::drawFrame()
{
    if (!view_)
        return false;
    render(true);
    return true;
}

void Director::render(bool present)
{
    redrawFlag() = false;
    dirty_ = false;
    RenderContext context(*view_);
    // The screen is painted black first, then the scene, overlays, modals and statistics, so later
    // layers cover earlier ones.
    context.fillScreen(Color4B(0, 0, 0, 255));
    if (TransitionScene* t = asTransition(running_))
        t->drawTransition(context);
    else if (running_)
        running_->visit(context, Transform2D{}, 255);
    for (Node* n : overlays_)
        n->visit(context, Transform2D{}, 255);
    for (Node* n : modals_)
        n->visit(context, Transform2D{}, 255);
    if (stats_)
        drawStats(context);
    // Stored after the statistics are drawn, so their text shows the count from the previous
    // render.
    lastDrawCalls_ = context.drawCalls();
    if (present)
        view_->present();
    // Drawing itself never asks for another frame.
    redrawFlag() = false;
}

void Director::drawStats(RenderContext& context)
{
    char text[64];
    std::snprintf(text, sizeof text, "FPS %.1f  draws %u", double(fps_), lastDrawCalls_);
    if (!statsLabel_) {
        statsLabel_ = Label::createWithTTF(text, statsFont(), 36);
        // The label is reused across frames, so it needs its own reference; the destructor
        // releases it.
        statsLabel_->retain();
        statsLabel_->setAnchorPoint(Vec2(0, 0));
        statsLabel_->setColor(Color3B(255, 255, 255));
    } else if (statsText_ != text) {
        statsLabel_->setString(text);
    }
    statsText_ = text;
    const Vec2 o = getVisibleOrigin();
    statsLabel_->setPosition(o.x + 12, o.y + 12);
    const Size s = statsLabel_->getContentSize();
    // The box starts 8 units before the text on both axes and is 16 larger each way, leaving an
    // even margin of 8.
    context.fillRect(Transform2D{}, Rect(o.x + 4, o.y + 4, s.width + 16, s.height + 16), Color4B(0, 0, 0, 160));
    statsLabel_->visit(context, Transform2D{}, 255);
}

bool Director::saveScreenshot(const std::string& pngFile)
{
    if (!view_)
        return false;
    // Drawn without presenting, so the picture is saved before the frame is handed to the display.
    render(false);
    const bool ok = view_->saveScreenshot(pngFile);
    view_->present();
    return ok;
}

void Director::addOverlay(Node* node)
{
    if (!node)
        return;
    node->retain();
    overlays_.push_back(node);
    // Overlays have no parent to pass this on, so the Director calls onEnter and, on removal,
    // onExit and cleanup itself.
    node->onEnter();
    requestRedraw();
}

void Director::removeOverlay(Node* node)
{
    for (auto it = overlays_.begin(); it != overlays_.end(); ++it) {
        if (*it == node) {
            // Taken off the list before its exit callbacks run. The erase invalidates the
            // iterator, hence the return below; a node that is not listed is ignored.
            overlays_.erase(it);
            if (node->isRunning())
                node->onExit();
            node->cleanup();
            node->release();
            requestRedraw();
            return;
        }
    }
}

void Director::addModal(Node* node)
{
    if (!node)
        return;
    node->retain();
    modals_.push_back(node);
    node->onEnter();
    dispatcher_.touchCancelled(-1); // a finger held on the scene lets go
    requestRedraw();
}

void Director::removeModal(Node* node)
{
    for (auto it = modals_.begin(); it != modals_.end(); ++it) {
        if (*it == node) {
            modals_.erase(it);
            if (node->isRunning())
                node->onExit();
            node->cleanup();
            node->release();
            requestRedraw();
            return;
        }
    }
}

// --- input ----------------------------------------------------------------------------

void Director::touchDown(const Vec2& location, int id)
{
    if (!running_ || isInTransition() || !animating_)
        return;
    // The last modal added takes new touches, so the scene below gets none while one is open.
    dispatcher_.touchBegan(id, location, modals_.empty() ? static_cast<Node*>(running_) : modals_.back());
}

void Director::touchMove(const Vec2& location, int id)
{
    // setRunning cancelled the touches when the transition began, so the rest of such a gesture is
    // dropped here.
    if (isInTransition())
        return;
    dispatcher_.touchMoved(id, location);
}

void Director::touchUp(const Vec2& location, int id)
{
    if (isInTransition())
        return;
    dispatcher_.touchEnded(id, location);
}

void Director::touchCancel(int id) { dispatcher_.touchCancelled(id); }

bool Director::insertText(const std::string& utf8)
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    f->insertText(utf8);
    return true;
}

bool Director::keyEnter()
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    // Enter ends editing and inserts no line break; false means that no field was attached.
    f->detachWithIME();
    return true;
}

bool Director::keyBackspace()
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    f->deleteBackward();
    return true;
}

} // namespace engine
