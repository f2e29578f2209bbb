// GameOver: the win or lose screen that ends a match.
//
// Shows "txt-win.png" or "txt-lose.png" by ConfigUtil::isWin, on its own background for
// each (confetti only for a win); with the summary the game scene left in
// lastMatchSummary(), why the match ended and one row per player (animal, name, role at
// the end, result). Two seconds later adds the home button and shows the "gameover"
// ad.
//
// The room of the match is still joined: beside HOME, "Play again" asks the server
// for another match in the same room (play_again); once the room's state shows this
// player back in a waiting room, the waiting room opens. The server closes the socket
// of a player who does not ask within its rematch window, and then "Play again" goes.
// HOME leaves the room. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"
#include "scenes/kit/ListenerGuard.h"

#include <array>
#include <vector>

struct MatchSummary;
class State;

class GameOver : public engine::Scene {
public:
    static GameOver* createScene();
    bool init() override;
    ~GameOver() override;

    void initUI();
    void showHomeBtnAndAds();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void onClickHome(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickPlayAgain(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onRoomStateChange(State* state);

    // True while the match's room is joined and may take this player back.
    bool rematchOpen = false;
    bool rematchAsked = false;
    engine::Button* playAgainButton = nullptr;
    engine::Label* rematchLabel = nullptr;

    // Why the match ended, and the name, role and result labels of each player's row.
    engine::Label* reasonLabel = nullptr;
    std::vector<std::array<engine::Label*, 3>> resultRows;

private:
    void showResults(const MatchSummary& match);
    void closeRematch(const char* why);
    bool backInWaitingRoom(const State* state) const;
    ListenerGuard guard_;
};
