// HowToPlay: one page of the rules (ConfigUtil::howToPlayPage, 1 to 4).
//
// A tap anywhere turns to the next page with a flip; a tap on the last page, or the
// home button on any page, returns to the home menu. Main thread only.
#pragma once

#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"

class HowToPlay : public engine::Scene {
public:
    static HowToPlay* createScene();
    bool init() override;

    void initUI();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onClickHome(engine::Ref* sender, engine::Widget::TouchEventType type);
};
