#include "scenes/menus/HowToPlay.h"

#include "engine/ui/Ads.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/menus/Home.h"

#include <cstdio>

HowToPlay* HowToPlay::createScene() { return engine::createAutoreleased<HowToPlay>(); }

bool HowToPlay::init()
{
    if (!Scene::init())
        return false;
    initUI();
    sound::setMusic(sound::Music::Menu);
    setTouchEnabled(true);
    return true;
}

void HowToPlay::initUI()
{
    char page[32];
    std::snprintf(page, sizeof page, "how-to-play%d.jpg", ConfigUtil::howToPlayPage);
    // The page's foot ("tap to continue", the page dots) must not sit under the home
    // menu's ad: the banner goes when the pages open.
    engine::Ads::dismiss();
    scenekit::addBackground(this, page);
    scenekit::addButton(this, "btn-home.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickHome(s, t); });
}

void HowToPlay::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool HowToPlay::onTouchBegan(engine::Touch*, engine::Event*)
{
    // Pages 1 to 3 move on, page 4 goes home. The number then stays at 4 until the home menu sets
    // it back.
    if (ConfigUtil::howToPlayPage > 3) {
        scenekit::replaceFade(0.5f, Home::createScene(), "home");
    } else {
        // Raised before createScene(), or the new scene would show the same page again.
        ConfigUtil::howToPlayPage += 1;
        scenekit::replaceFlip(0.5f, HowToPlay::createScene(), "how to play");
    }
    return true;
}

void HowToPlay::onTouchMoved(engine::Touch*, engine::Event*) {}
void HowToPlay::onTouchEnded(engine::Touch*, engine::Event*) {}

void HowToPlay::onClickHome(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    scenekit::replaceFade(0.5f, Home::createScene(), "home");
}
