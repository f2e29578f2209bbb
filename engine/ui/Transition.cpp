#include "engine/ui/Transition.h"

#include "engine/core/Log.h"
#include "engine/ui/Director.h"
#include "engine/ui/RenderContext.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Draws a scene with an extra transform in front of it.
void drawScene(RenderContext& context, Scene* scene, const Transform2D& prefix)
{
    if (!scene)
        return;
    // The context is shared, so the old prefix is put back for whatever is drawn next, such as the
    // black cover of the fade.
    const Transform2D saved = context.prefix();
    context.setPrefix(prefix);
    scene->visit(context, Transform2D{}, 255);
    context.setPrefix(saved);
}

template <class T>
T* makeTransition(float duration, Scene* scene)
{
    if (!scene) {
        log("Transition: no scene to show; ignored");
        return nullptr;
    }
    T* t = new (std::nothrow) T();
    if (!t)
        return nullptr;
    // On failure in_ is still null, so the delete releases nothing it did not retain.
    if (!t->initTransitionFor(duration, scene)) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}
} // namespace

TransitionScene::~TransitionScene()
{
    if (in_)
        in_->release();
    if (out_)
        out_->release();
}

bool TransitionScene::initTransition(float duration, Scene* in)
{
    if (!Scene::init() || !in)
        return false;
    // A negative duration becomes 0, which makes progress() return 1 from the first frame.
    duration_ = duration < 0 ? 0 : duration;
    in_ = in;
    in_->retain();
    return true;
}

void TransitionScene::begin(Scene* outScene)
{
    out_ = outScene;
    if (out_)
        out_->retain();
    elapsed_ = 0;
}

void TransitionScene::finish()
{
    if (out_) {
        out_->release();
        // Cleared so that neither a second finish() nor the destructor releases it again.
        out_ = nullptr;
    }
}

void TransitionScene::drawTransition(RenderContext& context) { drawScenes(context, progress()); }

TransitionFade* TransitionFade::create(float duration, Scene* scene)
{
    return makeTransition<TransitionFade>(duration, scene);
}

void TransitionFade::drawScenes(RenderContext& context, float p)
{
    // First half: the old scene darkens to black; second half: the new one comes out of it.
    float black;
    if (p < 0.5f) {
        drawScene(context, out_, Transform2D{});
        black = p * 2;
    } else {
        drawScene(context, in_, Transform2D{});
        black = (1 - p) * 2;
    }
    // At p = 0.25 black is 0.5 and the alpha 128; at p = 0.5 it is 255, hiding the swap of scenes.
    context.fillScreen(Color4B(0, 0, 0, static_cast<std::uint8_t>(std::lround(std::clamp(black, 0.f, 1.f) * 255))));
}

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene)
{
    return makeTransition<TransitionFlipX>(duration, scene);
}

void TransitionFlipX::drawScenes(RenderContext& context, float p)
{
    // A turn around the vertical axis through the centre: the width follows |cos|.
    const float cx = Director::getInstance()->getWinSize().width / 2;
    const float k = std::fabs(std::cos(p * 3.14159265f));
    Transform2D t;
    t.sx = k;
    // Scaling alone would shrink towards x = 0; this shift keeps the centre fixed, as cx * k + cx
    // * (1 - k) = cx.
    t.tx = cx * (1 - k);
    drawScene(context, p < 0.5f ? out_ : in_, t);
}

TransitionMoveInB* TransitionMoveInB::create(float duration, Scene* scene)
{
    return makeTransition<TransitionMoveInB>(duration, scene);
}

void TransitionMoveInB::drawScenes(RenderContext& context, float p)
{
    const float h = Director::getInstance()->getWinSize().height;
    drawScene(context, out_, Transform2D{});
    Transform2D t;
    // With h = 1280 the new scene starts at -1280, is at -320 when p = 0.75 and ends at 0.
    t.ty = -h * (1 - p);
    drawScene(context, in_, t);
}

} // namespace engine
