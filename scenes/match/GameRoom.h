// GameRoom: the waiting room of one room before its match.
//
// Shows the room id (with a badge for a private room), the owner's seat at the top and
// four guest seats in a row, each with the player's animal and name (cut to fit the
// seat). The owner's own client gets a start button; a guest of a public room gets
// "Other room", which leaves for any other public room. "Copy link" beside the id
// puts the room's join link on the clipboard. A public room's countdown to its start
// by itself (startCountdown) shows in the hint line. When the state reports startGame the game scene opens,
// once. It is the session's match scene (MatchSession) until the game scene takes
// over or the player goes back: a rejoin's room is handed to it (adoptRoom), a lost
// connection is reported through the session. reconnect() (after a return to the
// foreground) asks the session to rejoin.
//
// The room and its records outlive this scene; every listener the scene installs is
// guarded so that nothing reaches it once it is destroyed. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Touch.h"
#include "scenes/kit/ListenerGuard.h"
#include "scenes/kit/MatchSession.h"

#include <string>
#include <vector>

class AnimalSprite;
class Player;
template <class T>
class Room;
class State;

class GameRoom : public engine::Scene, public MatchScene {
public:
    static GameRoom* createScene();
    bool init() override;
    ~GameRoom() override;

    void initUI();
    void addRoomListener();
    void handlePlayer(Player* player);
    void onRoomStateChange(State* state);
    void reconnect();
    void adoptRoom(Room<State>* room) override;

    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onClickStart(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickBack(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickCopyLink(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickOtherRoom(engine::Ref* sender, engine::Widget::TouchEventType type);

    engine::Label* roomIdLabel = nullptr;
    engine::Sprite* roomIdBadge = nullptr;
    std::vector<AnimalSprite*> playerSprites;     // one reference each
    std::vector<engine::Label*> playerNameLabels; // one reference each
    std::vector<engine::Sprite*> emptySlotIcons;  // seats 1..4, one reference each
    engine::Button* startButton = nullptr;
    engine::Button* copyLinkButton = nullptr;
    engine::Button* otherRoomButton = nullptr;
    engine::Label* copiedLabel = nullptr;
    // The link a friend opens to join this room.
    static std::string roomLink();
    // Who starts the match: the owner, alone ("Start now to play with bots") or not,
    // or a guest ("The owner starts the match").
    engine::Label* hintLabel = nullptr;
    static std::string hintFor(const State* state, const std::string& ownSessionId);
    void updateHint();
    bool gameStarted = false;
    bool leaving = false; // the back button was pressed: no game scene opens any more

    // x of guest seat k (1..4).
    static float seatX(int k);

private:
    void layoutRoomIdRow();
    void updateOtherRoomButton();
    ListenerGuard guard_;
};
