#include "scenes/menus/Setting.h"

#include "engine/ui/Director.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"

Setting* Setting::createScene() { return engine::createAutoreleased<Setting>(); }

bool Setting::init()
{
    if (!Scene::init())
        return false;
    initUI();
    return true;
}

void Setting::initUI()
{
    const float cx = ConfigUtil::centerX, cy = ConfigUtil::centerY;
    scenekit::addBackground(this, "bg-setting.jpg");
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });
    // Side by side on the panel, each showing its stored state: the first picture on,
    // the second off.
    constexpr float kApart = 210, kUp = 40, kCaption = 200;
    if ((musicToggle = scenekit::addToggle(this, "btn-music.png", "btn-music-off.png", {cx - kApart, cy + kUp},
                                           [this](engine::Ref* s) { menuMusicClick(s); })))
        musicToggle->setSelectedIndex(sound::musicOn() ? 0 : 1);
    scenekit::addLabel(this, "MUSIC", 100, {cx - kApart, cy + kUp - kCaption});
    if ((soundToggle = scenekit::addToggle(this, "btn-sound.png", "btn-sound-off.png", {cx + kApart, cy + kUp},
                                           [this](engine::Ref* s) { menuSoundClick(s); })))
        soundToggle->setSelectedIndex(sound::soundOn() ? 0 : 1);
    scenekit::addLabel(this, "SOUND", 100, {cx + kApart, cy + kUp - kCaption});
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

void Setting::menuMusicClick(engine::Ref*)
{
    if (musicToggle)
        sound::setMusicOn(musicToggle->getSelectedIndex() == 0);
}

void Setting::menuSoundClick(engine::Ref*)
{
    if (soundToggle)
        sound::setSoundOn(soundToggle->getSelectedIndex() == 0);
}
