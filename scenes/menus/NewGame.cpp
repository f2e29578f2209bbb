#include "scenes/menus/NewGame.h"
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

NewGame* NewGame::createScene() { return engine::createAutoreleased<NewGame>(); }

bool NewGame::init()
{
    if (!Scene::init())
        return false;
    initUI();
    sound::setMusic(sound::Music::Menu);
    setTouchEnabled(true);
    return true;
}

void NewGame::initUI()
{
    const float cx = ConfigUtil::centerX;
    scenekit::addBackground(this, "bg-start-game.jpg");
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });
    nameField = scenekit::addTextField(this, {cx, 1680}, engine::Store::getInstance()->getStringForKey("name", ""));
    scenekit::addToggle(this, "tick-box.png", "tick-and-box.png", {cx + 350, 1405},
                        [this](engine::Ref* s) { menuPrivateClick(s); });
    createButton =
        scenekit::addButton(this, "btn-create.png", {cx, 1140},
                            [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickCreate(s, t); });
}

void NewGame::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool NewGame::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void NewGame::onTouchMoved(engine::Touch*, engine::Event*) {}
void NewGame::onTouchEnded(engine::Touch*, engine::Event*) {}

void NewGame::menuPrivateClick(engine::Ref*) { privateRoom = !privateRoom; }

void NewGame::onClickBack(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    // Set before the home screen opens, so that an answer still under way is no longer accepted.
    leaving_ = true;
    matchsession::openHome();
}

void NewGame::setRequesting(bool on)
{
    requesting = on;
    if (createButton)
        createButton->setOpacity(on ? 140 : 255);
}

void NewGame::onClickCreate(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !nameField || !ConfigUtil::client || requesting)
        return;
    nameField->detachWithIME();
    engine::Store::getInstance()->setStringForKey("name", nameField->getString());

    nlohmann::json options;
    if (privateRoom)
        options = nlohmann::json::array({"private"});

    setRequesting(true);
    auto alive = guard_.token();
    // The private and the public create share these steps.
    ConfigUtil::client->create<State>(
        protocol::kRoomType, options,
        matchsession::answerFor([this, alive] { return *alive && !leaving_; },
                                [this](Room<State>* room) {
                                    leaving_ = true;
                                    matchsession::enterWaitingRoom(room, nameField->getString());
                                },
                                [this](const std::string& error) {
                                    setRequesting(false);
                                    engine::messageBox(matchsession::playerText(error), "");
                                }));
}
