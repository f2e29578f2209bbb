#include "scenes/menus/JoinGame.h"
#include "protocol/Matchmaking.h"

#include "engine/ui/MessageBox.h"
#include "engine/ui/Store.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/kit/SceneKit.h"
#include "schema/State.h"

#include <nlohmann/json.hpp>

JoinGame* JoinGame::createScene() { return engine::createAutoreleased<JoinGame>(); }

bool JoinGame::init()
{
    if (!Scene::init())
        return false;
    initUI();
    sound::setMusic(sound::Music::Menu);
    setTouchEnabled(true);
    return true;
}

void JoinGame::initUI()
{
    const float cx = ConfigUtil::centerX;
    scenekit::addBackground(this, "bg-join-game2.jpg");
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });
    nameField = scenekit::addTextField(this, {cx, 1658}, engine::Store::getInstance()->getStringForKey("name", ""));
    publicButton =
        scenekit::addButton(this, "btn-join-public-room.png", {cx, 1400},
                            [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickJoinPublic(s, t); });
    scenekit::addLabel(this, "Or", 70, {cx, 1200});
    if (auto* caption = scenekit::addLabel(this, "Enter Private Room ID:", 70, {cx - 60, 1065}))
        caption->setColor(engine::Color3B(84, 61, 53));
    roomIdField = scenekit::addTextField(this, {cx, 930}, "");
    privateButton =
        scenekit::addButton(this, "btn-join.png", {cx, 670},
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
    // Set before the scene changes, as in joined(), so the screen already counts as leaving while
    // the next one opens.
    leaving_ = true;
    matchsession::openHome();
}

void JoinGame::joined(Room<State>* room)
{
    leaving_ = true;
    // Without a name field the room is entered with an empty name.
    matchsession::enterWaitingRoom(room, nameField ? nameField->getString() : std::string());
}

// Restores the button dimmed before, then dims the new one, so at most one is dimmed. Null ends
// the busy state and lets the join buttons work again.
void JoinGame::setBusy(engine::Button* pressed)
{
    if (busyButton)
        busyButton->setOpacity(255);
    busyButton = pressed;
    if (busyButton)
        busyButton->setOpacity(140);
}

void JoinGame::failed(const std::string& text)
{
    // Freed before the message shows, so the player can try again.
    setBusy(nullptr);
    engine::messageBox(text, "");
}

std::function<bool()> JoinGame::acceptingCheck()
{
    // An answer can arrive after this screen is gone. The lambda holds its own copy of the token
    // and tests it first; only when that is true does it touch this through accepting().
    return [this, alive = guard_.token()] { return *alive && accepting(); };
}

void JoinGame::onClickJoinPublic(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !nameField || !ConfigUtil::client || busyButton)
        return;
    nameField->detachWithIME();
    engine::Store::getInstance()->setStringForKey("name", nameField->getString());

    setBusy(publicButton ? publicButton : privateButton);
    auto onJoined = [this](Room<State>* room) { joined(room); };
    ConfigUtil::client->joinOrCreate<State>(
        protocol::kRoomType, nlohmann::json(),
        matchsession::answerFor(acceptingCheck(), onJoined, [this, onJoined](const std::string&) {
            // No room to join: a new one on a new client.
            Client* fallback = ConfigUtil::newClient();
            fallback->create<State>(
                protocol::kRoomType, nlohmann::json(),
                matchsession::answerFor(acceptingCheck(), onJoined,
                                        [this](const std::string& error) { failed(matchsession::playerText(error)); }));
        }));
}

void JoinGame::onClickJoinPrivate(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !roomIdField || !ConfigUtil::client || busyButton)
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

    setBusy(privateButton ? privateButton : publicButton);
    ConfigUtil::client->joinById<State>(roomId, nlohmann::json(),
                                        matchsession::answerFor(
                                            acceptingCheck(), [this](Room<State>* room) { joined(room); },
                                            [this](const std::string& error) {
                                                // Each refusal says what went wrong; a server that did
                                                // not answer is out of reach.
                                                failed(matchsession::joinByIdText(error));
                                            }));
}
