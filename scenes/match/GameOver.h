// GameOver: the win or lose screen that ends a match.
//
// Shows "txt-win.png" or "txt-lose.png" by ConfigUtil::isWin; two seconds later adds the
// home button and shows the "gameover" ad. Main thread only.
#pragma once

#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"

class GameOver : public engine::Scene {
public:
    static GameOver* createScene();
    bool init() override;

    void initUI();
    void showHomeBtnAndAds();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onClickHome(engine::Ref* sender, engine::Widget::TouchEventType type);
};
