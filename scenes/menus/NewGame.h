// NewGame: the create-room screen.
//
// The player types a name, ticks the private box or not, and presses create: the name
// is stored under "name", a room of type "state_handler" is created through
// ConfigUtil::client and, once joined, the waiting room opens. While the request runs
// the create button looks pressed-down (dimmed) and ignores taps; a failure is told in
// a message box and the button works again. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Scene.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Touch.h"
#include "engine/ui/Widget.h"
#include "scenes/kit/ListenerGuard.h"

class NewGame : public engine::Scene {
public:
    static NewGame* createScene();
    bool init() override;

    void initUI();
    void setTouchEnabled(bool enabled);
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void onTouchMoved(engine::Touch* touch, engine::Event* event);
    void onTouchEnded(engine::Touch* touch, engine::Event* event);

    void onClickBack(engine::Ref* sender, engine::Widget::TouchEventType type);
    void onClickCreate(engine::Ref* sender, engine::Widget::TouchEventType type);
    void menuPrivateClick(engine::Ref* sender);

    engine::TextField* nameField = nullptr; // owned by the scene graph
    engine::Button* createButton = nullptr; // owned by the scene graph
    bool privateRoom = false;
    bool requesting = false; // a create request is running

private:
    void setRequesting(bool on);
    // Set once the screen is being left (back, or the waiting room is opening): later
    // answers open nothing.
    bool leaving_ = false;
    ListenerGuard guard_;
};
