#include "scenes/menus/Home.h"

#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/menus/HowToPlay.h"
#include "scenes/menus/JoinGame.h"
#include "scenes/menus/NewGame.h"
#include "scenes/menus/Setting.h"

#include <new>

Home* Home::createScene() { return engine::createAutoreleased<Home>(); }

bool Home::init()
{
    if (!Scene::init())
        return false;
    engine::Ads::cache("home");
    engine::Ads::cache("gameover");
    engine::Ads::setListener(this);
    initUI();
    sound::setMusic(sound::Music::Menu);
    return true;
}

void Home::onExit()
{
    Scene::onExit();
    // Only clear the listener while it is still ours: the next scene may have set its own.
    if (engine::Ads::getListener() == this)
        engine::Ads::setListener(nullptr);
}

// Covers a scene that is destroyed without onExit() having cleared the listener.
Home::~Home()
{
    // Never leave the plugin with a listener that no longer exists.
    if (engine::Ads::getListener() == this)
        engine::Ads::setListener(nullptr);
}

void Home::initUI()
{
    using scenekit::addButton;
    const float cx = ConfigUtil::centerX;
    scenekit::addBackground(this, "home-bg.jpg");
    addButton(this, "btn-join-game.png", {cx, 1560},
              [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickJoinGame(s, t); });
    addButton(this, "btn-create-room.png", {cx, 1300},
              [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickStartGame(s, t); });
    addButton(this, "btn-how-to-play.png", {cx, 1040},
              [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickHowToPlay(s, t); });
    addButton(this, "btn-setting.png", scenekit::topRightButtonPosition(),
              [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickSetting(s, t); });
}

void Home::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool Home::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void Home::onTouchMoved(engine::Touch*, engine::Event*) {}
void Home::onTouchEnded(engine::Touch*, engine::Event*) {}

void Home::onClickJoinGame(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    scenekit::whenAssetsReady(this, [] {
        ConfigUtil::newClient();
        scenekit::replaceFade(1.0f, JoinGame::createScene(), "join room");
    });
}

void Home::onClickStartGame(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    scenekit::whenAssetsReady(this, [] {
        ConfigUtil::newClient();
        scenekit::replaceFade(1.0f, NewGame::createScene(), "create room");
    });
}

void Home::onClickHowToPlay(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    scenekit::whenAssetsReady(
        this,
        [] {
            ConfigUtil::howToPlayPage = 1;
            scenekit::replaceFade(1.0f, HowToPlay::createScene(), "how to play");
        },
        scenekit::kGuideAssets);
}

void Home::onClickSetting(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    // Over the home menu as over a match: the settings' back button pops back here.
    scenekit::whenAssetsReady(this, [] { scenekit::pushMoveIn(0.1f, Setting::createScene(), "settings"); });
}

void Home::onAdReceived(const std::string&) { engine::Ads::show("home"); }
void Home::onAdFailedToReceive(const std::string&, const std::string&) {}
void Home::onAdPresentScreen(const std::string&) {}
void Home::onAdDismissScreen(const std::string&) {}
void Home::onAdWillDismissScreen(const std::string&) {}
void Home::onAdLeaveApplication(const std::string&) {}
void Home::onAdReward(const std::string&, const std::string&, double) {}
