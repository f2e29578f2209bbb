// HudPanel: the match scene's controls and messages that stand over the field: the
// clock, the settings and pill buttons, the lion's caption with its countdown, and
// the MatchHud layer of banners and item pops (the role banner among them).
//
// Part of HelloWorld: the scene derives from it, builds it on itself (addHud) and
// feeds it the state's clock values. The banner and the caption stand where no animal
// starts on the map. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Sprite.h"
#include "scenes/kit/SceneKit.h"

#include <string>

class MatchHud;
class Player;
class State;

class HudPanel {
public:
    engine::Label* timeLabel = nullptr;
    engine::Label* lionLabel = nullptr;
    engine::Sprite* lionPlate = nullptr; // the caption's plate
    engine::Button* pillButton = nullptr;
    // Messages over the field (lion caption, countdown, banners, item pops), kept on top.
    MatchHud* hud = nullptr;
    int shownCountdown = 0;
    int shownLionCountdown = 0;
    bool roleBannerShown = false;

    // "mm:ss" of a clock value in whole seconds (hours dropped).
    static std::string clockText(int seconds);
    // "The lion hunts in N".
    static std::string lionCaption(int seconds);

protected:
    HudPanel() = default;
    ~HudPanel() = default;
    HudPanel(const HudPanel&) = delete;
    HudPanel& operator=(const HudPanel&) = delete;

    // Builds the panel on `stage` for map `mapType`; the pill button starts hidden.
    void addHud(engine::Node* stage, int mapType, const State* state, scenekit::ButtonHandler onSetting,
                scenekit::ButtonHandler onPill);
    // The match clock at the value of `state`.
    void showClock(const State& state);
    // The lion's caption and its countdown (a beep per number) at the values of `state`.
    void showLionCountdown(const State& state);
    // The caption stands while the lion's countdown has not reached zero.
    void showLionCaption(const State* state);
    // The own player's role, once: the lion's task, or how long until the lion hunts.
    void showRoleBanner(const Player* ownPlayer, const State* state);
    // The pill button shows and taps only while the own player has a pill to use.
    void showPillOffer(bool havePill);

private:
    void fitLionPlate();
};
