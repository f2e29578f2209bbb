// HelloWorld: the scene of a running match.
//
// Layout and controls: the map chosen by the room's mapType, the clock, the lion
// caption, the settings and pill buttons, and the drag steering that turns a finger's
// movement into one of four (maze) or eight (open maps) move messages.
// Synchronisation: listeners on the current room and its State tree show the players
// (each drawn from its record's current values, then kept up to date) and the items
// already in the state and those added later, move the animals, hide players who left,
// run the clock and the lion countdown, and at gameOver store the own result in
// ConfigUtil::isWin, leave the room and open the game-over screen (releasing a
// settings screen pushed over the match). The own player is known from the session
// id; steering needs the own animal.
//
// The scene is the session's match scene (MatchSession) from its creation until the
// match ends or the scene is replaced: a rejoin's room is handed to it (adoptRoom), a
// lost connection is reported through the session. Covering it with the settings
// screen does not leave the room: its listeners keep updating it underneath. It leaves
// the room at game over or when it is replaced (cleanup).
//
// The scene is made of its parts, each a base with its own state and file:
// SteeringPad (the drag steering), PlayerLayer (the animals), PlayerBar (the bottom
// bar), ItemLayer (the items) and HudPanel (clock, buttons, lion caption, messages).
// The scene builds them on itself, wires the room's listeners to them and sends what
// the player does.
//
// Every room and record listener is guarded: none runs once the scene is destroyed.
// Main thread only.
#pragma once

#include "engine/ui/Ads.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Scheduler.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"
#include "scenes/kit/ListenerGuard.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/match/HudPanel.h"
#include "scenes/match/ItemLayer.h"
#include "scenes/match/PlayerBar.h"
#include "scenes/match/PlayerLayer.h"
#include "scenes/match/SteeringPad.h"

#include <msgpack.hpp>

#include <optional>
#include <string>

class Mushroom;
class Player;
template <class T>
class Room;
class State;

class HelloWorld : public engine::Scene,
                   public engine::AdsListener,
                   public MatchScene,
                   public SteeringPad,
                   public PlayerLayer,
                   public PlayerBar,
                   public ItemLayer,
                   public HudPanel {
public:
    static HelloWorld* createScene();
    bool init() override;
    void onExit() override;
    void cleanup() override;
    ~HelloWorld() override;

    void initUI();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);

    void onClickPill(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickSetting(engine::Ref* sender, engine::Widget::TouchEventType type);

    void addRoomListener();
    // Shows one player; a non-empty key also registers its animal in `players`.
    void handlePlayer(Player* player, const std::string& key = "");
    void onRoomStateChange(State* state);
    void onRoomMessage(const msgpack::object& message);
    void reconnect();
    void adoptRoom(Room<State>* room) override;

    void onAdReceived(const std::string& placement) override;
    void onAdFailedToReceive(const std::string& placement, const std::string& error) override;
    void onAdPresentScreen(const std::string& placement) override;
    void onAdDismissScreen(const std::string& placement) override;
    void onAdWillDismissScreen(const std::string& placement) override;
    void onAdLeaveApplication(const std::string& placement) override;
    void onAdReward(const std::string& placement, const std::string& currency, double amount) override;

    bool matchEnded = false;

private:
    // The move message, and the own animal sets off at once.
    void steer(std::optional<float> x, std::optional<float> y) override;
    // One frame: the messages' effects and the animals advance by dt.
    void onFrame(float dt);
    // What a change of `player`'s record shows: its animal `sprite`, its bar entry.
    void onPlayerChanged(Player* player, AnimalSprite* sprite, const BarEntry& bar, const std::string& field);
    void endMatch();
    void dropPictures();
    void onPlayerRemoved(const std::string& key);
    void onMushroomAdded(Mushroom* mushroom, const std::string& key);
    void onMushroomRemoved(const std::string& key);
    ListenerGuard guard_;
    engine::Scheduler::Id frameTick_ = 0;
};
