// Setting: the settings screen, pushed over a running match or over the home menu.
//
// A Music and a Sound switch, each taking effect at once and kept in the store
// (GameSound), and a back button that pops the screen and shows what it covered
// again. Main thread only.
#pragma once

#include "engine/ui/Menu.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"

class Setting : public engine::Scene {
public:
    static Setting* createScene();
    bool init() override;

    void initUI();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onClickBack(engine::Ref* sender, engine::Widget::TouchEventType type);
    void menuMusicClick(engine::Ref* sender);
    void menuSoundClick(engine::Ref* sender);

    engine::MenuItemToggle* musicToggle = nullptr; // owned by the scene's menu
    engine::MenuItemToggle* soundToggle = nullptr;
};
