#include "app/GameApplication.h"

#include "engine/ui/Ads.h"
#include "engine/ui/Analytics.h"
#include "engine/ui/Audio.h"
#include "engine/ui/Director.h"
#include "engine/ui/View.h"
#include "scenes/GameScenes.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"

GameApplication::~GameApplication() = default;

void GameApplication::initGLContextAttrs()
{
    engine::SurfaceAttributes attributes;
    attributes.redBits = 8;
    attributes.greenBits = 8;
    attributes.blueBits = 8;
    attributes.alphaBits = 8;
    attributes.depthBits = 24;
    attributes.stencilBits = 8;
    attributes.multisamplingCount = 0;
    engine::View::setSurfaceAttributes(attributes);
}

bool GameApplication::applicationDidFinishLaunching()
{
    engine::Ads::init();
    engine::Ads::initMediation();
    engine::Analytics::init();

    auto* director = engine::Director::getInstance();
    if (!director->getOpenGLView())
        director->setOpenGLView(engine::View::create("BurrowRun"));
    director->setDisplayStats(ConfigUtil::showStats);
    director->setAnimationInterval(1.0f / 60);
    ConfigUtil::applyDesignResolution(director->getOpenGLView());
    // Sound beside a window, silence headless; the switches come from the store.
    engine::Audio::setInstance(engine::Audio::create(director->getOpenGLView()));

    ConfigUtil::init();
    gamescenes::install();
    gamescenes::runFirstScene(*director);
    return true;
}

void GameApplication::applicationDidEnterBackground()
{
    engine::Director::getInstance()->stopAnimation();
    engine::Audio::getInstance()->pause();
}

void GameApplication::applicationWillEnterForeground()
{
    engine::Director::getInstance()->startAnimation();
    engine::Audio::getInstance()->resume();
    // The match scene (waiting room or game, also under the settings screen) gets its
    // seat back on a new socket; elsewhere nothing is rejoined.
    matchsession::rejoin();
}

void GameApplication::applicationWillTerminate()
{
    // The one leave: the game scene's own exit step finds the room already left.
    matchsession::leave();
}
