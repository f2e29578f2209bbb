// Setting: the settings screen pushed over a running match.
//
// A music switch (the game plays no sound, so it only changes its picture) and a back
// button that pops the screen. Main thread only.
#pragma once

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
};
