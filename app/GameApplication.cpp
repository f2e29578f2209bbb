#include "app/GameApplication.h"

#include "app/ConfigUtil.h"
#include "app/MatchSession.h"
#include "engine/ui/Action.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Analytics.h"
#include "engine/ui/Audio.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/View.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/JoinGame.h"
#include "schema/State.h"

#include "engine/core/Log.h"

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

    // A reloaded page whose tab had a seat in a match: back to it from the home menu
    // (the link it was opened with, if any, led to that room).
    if (matchsession::hasRememberedSeat()) {
        if (auto* home = Home::createScene()) {
            director->runWithScene(home);
            matchsession::resumeSeat();
            return true;
        }
    }
    if (!ConfigUtil::startRoomId.empty() || !ConfigUtil::startNotice.empty()) {
        // A friend's link: straight to the join screen with the room id filled in (the
        // home menu's join button would make the client the same way), or with a
        // notice when the link's id cannot be one.
        ConfigUtil::newClient();
        if (auto* join = JoinGame::createScene()) {
            if (join->roomIdField)
                join->roomIdField->setString(ConfigUtil::startRoomId);
            director->runWithScene(join);
            if (!ConfigUtil::startNotice.empty())
                join->runAction(engine::CallFunc::create([] { engine::messageBox(ConfigUtil::startNotice, ""); }));
            return true;
        }
        engine::log("could not create the join screen");
    }
    if (auto* home = Home::createScene())
        director->runWithScene(home);
    else
        engine::log("could not create the home menu");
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
