/*
 * Lays out the settings screen: background, back button, music toggle and its label. init only
 * builds the widgets, and each widget reports back through a lambda that holds this scene. The
 * screen keeps no state of its own.
 */
#include "scenes/menus/Setting.h"

#include "app/ConfigUtil.h"
#include "app/SceneKit.h"
#include "engine/ui/Director.h"

Setting* Setting::createScene()
{
    return engine::createAutoreleased<Setting>();
}

bool Setting::init()
{
    if (!Scene::init())
        return false;
    initUI();
    return true;
}

void Setting::initUI()
{
    // The toggle sits at the screen centre and its label 200 units below it.
    const float cx = ConfigUtil::centerX, cy = ConfigUtil::centerY;
    scenekit::addPicture(this, "bg-setting.jpg", {cx, cy});
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });
    scenekit::addToggle(this, "btn-music.png", "btn-music-off.png", {cx, cy},
                        [this](engine::Ref* s) { menuMusicClick(s); });
    scenekit::addLabel(this, "MUSIC", 100, {cx, cy - 200});
}

void Setting::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool Setting::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void Setting::onTouchMoved(engine::Touch*, engine::Event*) {}
void Setting::onTouchEnded(engine::Touch*, engine::Event*) {}

void Setting::onClickBack(engine::Ref*, engine::Widget::TouchEventType type)
{
    // The button reports several touch phases; without this test one press could pop more than one
    // scene.
    if (!scenekit::isTap(type))
        return;
    engine::Director::getInstance()->popScene();
}

void Setting::menuMusicClick(engine::Ref*) {}
