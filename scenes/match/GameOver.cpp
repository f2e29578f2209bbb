#include "scenes/match/GameOver.h"

#include "app/ConfigUtil.h"
#include "app/SceneKit.h"
#include "engine/ui/Action.h"
#include "engine/ui/Ads.h"
#include "app/MatchSession.h"

GameOver* GameOver::createScene()
{
    return engine::createAutoreleased<GameOver>();
}

bool GameOver::init()
{
    if (!Scene::init())
        return false;
    initUI();
    runAction(engine::Sequence::create(
        {engine::DelayTime::create(2.0f), engine::CallFunc::create([this] { showHomeBtnAndAds(); })}));
    return true;
}

void GameOver::initUI()
{
    const float cx = ConfigUtil::centerX;
    scenekit::addPicture(this, "bg-game-over.jpg", {cx, ConfigUtil::centerY});
    scenekit::addPicture(this, ConfigUtil::isWin ? "txt-win.png" : "txt-lose.png", {cx, 1102});
}

void GameOver::showHomeBtnAndAds()
{
    scenekit::addButton(this, "btn-home3.png", {ConfigUtil::centerX, 782},
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickHome(s, t); });
    engine::Ads::show("gameover");
}

void GameOver::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool GameOver::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void GameOver::onTouchMoved(engine::Touch*, engine::Event*) {}
void GameOver::onTouchEnded(engine::Touch*, engine::Event*) {}

void GameOver::onClickHome(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    matchsession::openHome();
}
