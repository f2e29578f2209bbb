// GameOver: the win or lose screen that ends a match.
//
// Shows "txt-win.png" or "txt-lose.png" by ConfigUtil::isWin, on its own background for
// each (confetti only for a win); with the summary the game scene left in
// lastMatchSummary(), why the match ended and one row per player (animal, name, role at
// the end, result). Two seconds later adds the home button and shows the "gameover"
// ad. Main thread only.
#pragma once

#include "engine/ui/Scene.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Label.h"
#include "engine/ui/Widget.h"

#include <array>
#include <vector>

struct MatchSummary;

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

    // Why the match ended, and the name, role and result labels of each player's row.
    engine::Label* reasonLabel = nullptr;
    std::vector<std::array<engine::Label*, 3>> resultRows;

private:
    void showResults(const MatchSummary& match);
};
