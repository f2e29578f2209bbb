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
// Every room and record listener is guarded: none runs once the scene is destroyed.
// Main thread only.
#pragma once

#include "app/ListenerGuard.h"
#include "app/MatchSession.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Scheduler.h"
#include "engine/ui/Touch.h"
#include "scenes/match/MotionSmoother.h"
#include "scenes/match/OwnMotion.h"

#include <msgpack.hpp>

#include <map>
#include <string>
#include <vector>


class AnimalSprite;
class MatchHud;
class MushroomSprite;
class Mushroom;
class Player;
template <class T> class Room;
class State;

class HelloWorld : public engine::Scene, public engine::AdsListener, public MatchScene {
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

    void moveLeft();
    void moveRight();
    void moveTop();
    void moveBottom();
    void moveLeftTop();
    void moveLeftBottom();
    void moveRightTop();
    void moveRightBottom();
    void transparentArrowBtn();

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

    AnimalSprite* ownAnimal = nullptr;
    Player* ownPlayer = nullptr;
    std::vector<AnimalSprite*> animalSprites;     // one reference each
    std::vector<MushroomSprite*> mushroomSprites; // one reference each
    // The bottom bar: per player key its icon and name label (one reference each).
    struct BarEntry {
        engine::Sprite* icon = nullptr;
        engine::Label* name = nullptr;
    };
    std::map<std::string, BarEntry> barEntries;
    engine::Label* timeLabel = nullptr;
    engine::Label* lionLabel = nullptr;
    engine::Sprite* lionPlate = nullptr; // the caption's plate
    // "The lion hunts in N".
    static std::string lionCaption(int seconds);
    engine::Button* pillButton = nullptr;
    int shownCountdown = 0;
    int shownLionCountdown = 0;
    bool matchEnded = false;
    engine::Sprite* arrowLeft = nullptr;
    engine::Sprite* arrowRight = nullptr;
    engine::Sprite* arrowUp = nullptr;
    engine::Sprite* arrowDown = nullptr;
    engine::Sprite* arrowUpLeft = nullptr;
    engine::Sprite* arrowUpRight = nullptr;
    engine::Sprite* arrowDownLeft = nullptr;
    engine::Sprite* arrowDownRight = nullptr;
    bool diagonalMoves = false;
    bool steering = false; // the finger down now went down while the own animal was shown
    engine::Vec2 touchStart;
    engine::Vec2 touchCurrent;

    // "mm:ss" of a clock value in whole seconds (hours dropped).
    static std::string clockText(int seconds);

    // The animals are drawn at display rate between the reported positions (the
    // records and the "Moving X:"/"Moving Y:" lines follow the reports as they come).
    std::map<AnimalSprite*, motion::MotionSmoother> smoothers;
    // The own animal moves the moment the player steers (predicted with the server's
    // rules, corrected by its acknowledgements).
    OwnMotion ownMotion;
    // The scene's frame clock, seconds since it was created.
    double frameClock = 0;
    // Messages over the field (lion caption, countdown, banners, item pops), kept on top.
    MatchHud* hud = nullptr;
    // The "YOU" tag on the own animal.
    engine::Node* ownTag = nullptr;
    bool roleBannerShown = false;

private:
    void drawAnimals(float dt);
    void showRoleBanner();
    void showHelperIcon(AnimalSprite* icon);
    void showPickUp(Mushroom* mushroom, MushroomSprite* sprite);
    void endMatch();
    void fitLionPlate();
    void dropPictures();
    void removeBarEntry(const std::string& key);
    void showLionCaption(State* state);
    void sendMove(float x, float y, bool hasX, bool hasY, engine::Sprite* lit);
    void onPlayerRemoved(const std::string& key);
    void onMushroomAdded(Mushroom* mushroom, const std::string& key);
    void onMushroomRemoved(const std::string& key);
    ListenerGuard guard_;
    engine::Scheduler::Id frameTick_ = 0;
};
