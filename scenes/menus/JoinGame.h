// JoinGame: the join screen.
//
// A public join (joinOrCreate "state_handler", falling back to creating a room with a
// new client when it fails) or a private join by the typed room id. Once joined the
// player's name goes to the server and the waiting room opens. While a request runs
// the pressed button is dimmed and both join buttons ignore taps; a failure is told in
// a message box and the buttons work again. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Scene.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"
#include "scenes/kit/ListenerGuard.h"

#include <functional>
#include <string>

class State;
template <class T>
class Room;

class JoinGame : public engine::Scene {
public:
    static JoinGame* createScene();
    bool init() override;

    void initUI();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);

    void onClickBack(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickJoinPublic(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickJoinPrivate(engine::Ref* sender, engine::Widget::TouchEventType type);

    engine::TextField* nameField = nullptr;   // owned by the scene graph
    engine::TextField* roomIdField = nullptr; // owned by the scene graph
    engine::Button* publicButton = nullptr;   // owned by the scene graph
    engine::Button* privateButton = nullptr;  // owned by the scene graph
    engine::Button* busyButton = nullptr;     // the pressed one while a request runs

private:
    // True while an answer may still open the waiting room from this screen.
    bool accepting() const { return !leaving_; }
    void joined(Room<State>* room);
    void setBusy(engine::Button* pressed);
    void failed(const std::string& text);
    std::function<bool()> acceptingCheck();

    bool leaving_ = false;
    ListenerGuard guard_;
};
