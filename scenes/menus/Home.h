// Home: the home menu, the first scene and the one every other screen returns to.
//
// Three buttons: join a game, create a room (both make a new matchmaking Client for the
// server endpoint first), how to play; a gear in the corner pushes the settings. Plays
// the menu music. Requests the "home" and "gameover" ad placements
// and shows "home" once an ad has been received. Main thread only.
#pragma once

#include "engine/ui/Ads.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"

#include <string>

class Home : public engine::Scene, public engine::AdsListener {
public:
    static Home* createScene();
    bool init() override;
    void onExit() override;
    ~Home() override;

    void initUI();
    // Present for the common scene shape; the home menu installs no scene-wide listener.
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);

    void onClickJoinGame(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickStartGame(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickHowToPlay(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickSetting(engine::Ref* sender, engine::Widget::TouchEventType type);

    void onAdReceived(const std::string& placement) override;
    void onAdFailedToReceive(const std::string& placement, const std::string& error) override;
    void onAdPresentScreen(const std::string& placement) override;
    void onAdDismissScreen(const std::string& placement) override;
    void onAdWillDismissScreen(const std::string& placement) override;
    void onAdLeaveApplication(const std::string& placement) override;
    void onAdReward(const std::string& placement, const std::string& currency, double amount) override;
};
