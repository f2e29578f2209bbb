#include "engine/ui/FrameDrawer.h"

#include "engine/ui/Assets.h"
#include "engine/ui/Label.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Transition.h"
#include "engine/ui/View.h"

#include <chrono>
#include <cstdio>

namespace engine {

namespace {
double wallSeconds()
{
    using namespace std::chrono;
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

FrameDrawer::FrameDrawer() : fpsWindowStart_(wallSeconds()) {}

FrameDrawer::~FrameDrawer() { releaseStats(); }

void FrameDrawer::releaseStats()
{
    if (statsLabel_) {
        statsLabel_->release();
        statsLabel_ = nullptr;
    }
}

void FrameDrawer::countFrame()
{
    ++fpsWindowFrames_;
    const double now = wallSeconds();
    if (now - fpsWindowStart_ >= 1.0) {
        fps_ = float(double(fpsWindowFrames_) / (now - fpsWindowStart_));
        fpsWindowStart_ = now;
        fpsWindowFrames_ = 0;
    }
}

void FrameDrawer::draw(View& view, Scene* running, const std::vector<Node*>& overlays, const std::vector<Node*>& modals,
                       bool stats, bool present)
{
    RenderContext context(view);
    context.fillScreen(Color4B(0, 0, 0, 255));
    if (auto* t = dynamic_cast<TransitionScene*>(running))
        t->drawTransition(context);
    else if (running)
        running->visit(context, Transform2D{}, 255);
    for (Node* n : overlays)
        n->visit(context, Transform2D{}, 255);
    for (Node* n : modals)
        n->visit(context, Transform2D{}, 255);
    if (stats)
        drawStats(context, view.getVisibleOrigin());
    lastDrawCalls_ = context.drawCalls();
    if (present)
        view.present();
}

void FrameDrawer::drawStats(RenderContext& context, const Vec2& o)
{
    char text[64];
    std::snprintf(text, sizeof text, "FPS %.1f  draws %u", double(fps_), lastDrawCalls_);
    if (!statsLabel_) {
        statsLabel_ = Label::createWithTTF(text, statsFont(), 36);
        statsLabel_->retain();
        statsLabel_->setAnchorPoint(Vec2(0, 0));
        statsLabel_->setColor(Color3B(255, 255, 255));
    } else if (statsText_ != text) {
        statsLabel_->setString(text);
    }
    statsText_ = text;
    statsLabel_->setPosition(o.x + 12, o.y + 12);
    const Size s = statsLabel_->getContentSize();
    context.fillRect(Transform2D{}, Rect(o.x + 4, o.y + 4, s.width + 16, s.height + 16), Color4B(0, 0, 0, 160));
    statsLabel_->visit(context, Transform2D{}, 255);
}

} // namespace engine
