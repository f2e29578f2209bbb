#include "scenes/menus/JoinGame.h"

#include "app/ConfigUtil.h"
#include "app/SceneKit.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Store.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/RoomEntry.h"
#include "schema/State.h"

#include <nlohmann/json.hpp>

JoinGame* JoinGame::createScene()
{
    return engine::createAutoreleased<JoinGame>();
}

bool JoinGame::init()
{
    if (!Scene::init())
        return false;
    initUI();
    setTouchEnabled(true);
    return true;
}

void JoinGame::initUI()
{
    const float cx = ConfigUtil::centerX;
    scenekit::addPicture(this, "bg-join-game2.jpg", {cx, ConfigUtil::centerY});
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });
    nameField = scenekit::addTextField(this, {cx, 1658}, engine::Store::getInstance()->getStringForKey("name", ""));
    scenekit::addButton(this, "btn-join-public-room.png", {cx, 1400},
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickJoinPublic(s, t); });
    scenekit::addLabel(this, "Or", 70, {cx, 1200});
    if (auto* caption = scenekit::addLabel(this, "Enter Private Room ID:", 70, {cx - 60, 1065}))
        caption->setColor(engine::Color3B(84, 61, 53));
    roomIdField = scenekit::addTextField(this, {cx, 930}, "");
    scenekit::addButton(this, "btn-join.png", {cx, 680},
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickJoinPrivate(s, t); });
}

void JoinGame::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool JoinGame::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void JoinGame::onTouchMoved(engine::Touch*, engine::Event*) {}
void JoinGame::onTouchEnded(engine::Touch*, engine::Event*) {}

void JoinGame::onClickBack(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    leaving_ = true;
    scenekit::replaceFade(0.5f, Home::createScene(), "home");
}

void JoinGame::joined(Room<State>* room)
{
    leaving_ = true;
    roomentry::enterWaitingRoom(room, nameField ? nameField->getString() : std::string());
}

void JoinGame::onClickJoinPublic(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !nameField || !ConfigUtil::client)
        return;
    nameField->detachWithIME();
    engine::Store::getInstance()->setStringForKey("name", nameField->getString());

    auto alive = guard_.token();
    ConfigUtil::client->joinOrCreate<State>(
        "state_handler", nlohmann::json(), [this, alive](std::string error, Room<State>* room) {
            if (!error.empty()) {
                roomentry::reportJoinError(error);
                // A screen that is gone has nobody to seat in a new room.
                if (!*alive || !accepting())
                    return;
                Client* fallback = ConfigUtil::newClient();
                fallback->create<State>("state_handler", nlohmann::json(),
                                        [this, alive](std::string error, Room<State>* room) {
                                            if (!error.empty()) {
                                                roomentry::reportJoinError(error);
                                                return;
                                            }
                                            if (!*alive || !accepting()) {
                                                roomentry::leaveLateRoom(room);
                                                return;
                                            }
                                            joined(room);
                                        });
                return;
            }
            if (!*alive || !accepting()) {
                roomentry::leaveLateRoom(room);
                return;
            }
            joined(room);
        });
}

void JoinGame::onClickJoinPrivate(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !roomIdField || !ConfigUtil::client)
        return;
    const std::string roomId = roomIdField->getString();
    if (roomId.empty()) {
        engine::messageBox("Please enter private room ID", "");
        return;
    }
    roomIdField->detachWithIME();
    // The name is remembered here too, as for the public join and the create screen.
    if (nameField)
        engine::Store::getInstance()->setStringForKey("name", nameField->getString());

    auto alive = guard_.token();
    ConfigUtil::client->joinById<State>(roomId, nlohmann::json(),
                                        [this, alive](std::string error, Room<State>* room) {
                                            if (!error.empty()) {
                                                roomentry::reportJoinError(error);
                                                // Tell the player only while the screen is still up.
                                                if (*alive && accepting())
                                                    engine::messageBox("Please enter correct private room ID", "");
                                                return;
                                            }
                                            if (!*alive || !accepting()) {
                                                roomentry::leaveLateRoom(room);
                                                return;
                                            }
                                            joined(room);
                                        });
}
