/*
 * Drives the Director singleton in fixed steps over a headless view, so scenes can be played,
 * touched and read back without a window. Construction replaces the current Director and
 * destruction tears it down, so state does not pass from one session to the next. Input calls only
 * forward to the Director; game time moves in frames(), which run(), tap() and advance() go
 * through.
 */
#include "engine/ui/Headless.h"

#include "engine/ui/Scene.h"
#include "engine/ui/View.h"

#include <cmath>

namespace engine {

HeadlessSession::HeadlessSession(int width, int height, float designWidth, float designHeight)
{
    Director::destroyInstance();
    Director* d = Director::getInstance();
    View* view = View::createHeadless("BurrowRun", width, height);
    d->setView(view);
    if (view)
        view->setDesignResolutionSize(designWidth, designHeight, ResolutionPolicy::Cover);
    d->setAnimationInterval(step_);
}

HeadlessSession::~HeadlessSession() { Director::destroyInstance(); }

Director* HeadlessSession::director() const { return Director::getInstance(); }

void HeadlessSession::run(Scene* scene)
{
    Director* d = director();
    if (!d->getRunningScene())
        d->runWithScene(scene);
    else
        d->replaceScene(scene);
    frames(1);
}

void HeadlessSession::frames(int n)
{
    for (int i = 0; i < n; ++i)
        director()->mainLoop(step_);
}

void HeadlessSession::advance(float seconds)
{
    // Rounds up to whole frames: with a 1/60 s step, 0.04 s is 2.4 steps and runs 3. The 1e-6
    // stops a quotient just above a whole number from adding a frame; zero seconds runs none.
    const int n = int(std::ceil(double(seconds) / step_ - 1e-6));
    frames(n);
}

void HeadlessSession::tap(float x, float y)
{
    down(x, y);
    frames(1);
    up(x, y);
    // Lets a scene switch requested by the touch handler take effect before tap() returns.
    frames(1);
}

void HeadlessSession::down(float x, float y) { director()->touchDown(Vec2(x, y)); }
void HeadlessSession::move(float x, float y) { director()->touchMove(Vec2(x, y)); }
void HeadlessSession::up(float x, float y) { director()->touchUp(Vec2(x, y)); }
bool HeadlessSession::type(const std::string& utf8) { return director()->insertText(utf8); }

Scene* HeadlessSession::scene() const { return director()->getRunningScene(); }
std::string HeadlessSession::sceneName() const { return director()->getRunningSceneName(); }
bool HeadlessSession::screenshot(const std::string& pngFile) { return director()->saveScreenshot(pngFile); }

Color4B HeadlessSession::pixelAt(float designX, float designY)
{
    Director* d = director();
    View* view = d->getView();
    if (!view)
        return Color4B(0, 0, 0, 0);
    d->drawFrame();
    const Vec2 p = view->designToPixel(Vec2(designX, designY));
    return view->readPixel(int(p.x), int(p.y));
}

} // namespace engine
