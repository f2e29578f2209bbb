#include "engine/ui/Director.h"

#include "engine/core/MainQueue.h"
#include "engine/core/Ref.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/Scene.h"
#include "engine/ui/TextField.h"
#include "engine/ui/View.h"

#include <cmath>

namespace engine {

namespace {
Director*& instanceSlot()
{
    static Director* director = nullptr;
    return director;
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

Director::Director() = default;

Director::~Director()
{
    dispatcher_.touchCancelled(-1);
    scenes_.clear();
    if (TextField* f = TextField::attachedField())
        f->detachWithIME();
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
    drawer_.releaseStats();
    scheduler_.clear();
    // Releasing actions and scenes can autorelease more; drain until quiet.
    for (int i = 0; i < 8; ++i) {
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

// --- scenes (the stack keeps them; see SceneStack) -------------------------------------

std::string Director::getRunningSceneName() const
{
    Scene* running = scenes_.running();
    return running ? running->className() : std::string();
}

bool Director::isInTransition() const { return scenes_.inTransition(); }

void Director::runWithScene(Scene* scene) { scenes_.run(scene); }

void Director::replaceScene(Scene* scene) { scenes_.replace(scene); }

void Director::replaceAllScenes(Scene* scene) { scenes_.replaceAll(scene); }

void Director::pushScene(Scene* scene) { scenes_.push(scene); }

void Director::popScene() { scenes_.pop(); }

// --- frame ----------------------------------------------------------------------------

void Director::mainLoop(float dt)
{
    if (!animating_)
        return;
    scenes_.applyPending();
    MainQueue::instance().runPending();
    scheduler_.update(dt);
    actions_.update(dt);
    scenes_.advanceTransition(dt);
    time_ += dt;
    ++frames_;
    drawer_.countFrame();
    if (view_ && (redrawFlag() || dirty_))
        render(true);
    AutoreleasePool::instance().clear();
    if (scenes_.takeSceneLeft()) {
        // The old scene is gone now: let go of the pictures nothing shows any more.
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
    drawer_.draw(*view_, scenes_.running(), overlays_, modals_, stats_, present);
    // Drawing itself never asks for another frame.
    redrawFlag() = false;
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

// --- overlays and modal nodes ---------------------------------------------------------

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

} // namespace engine
