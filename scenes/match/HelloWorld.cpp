#include "scenes/match/HelloWorld.h"

#include "engine/core/Log.h"
#include "engine/ui/Director.h"
#include "net/Client.h"
#include "net/Room.h"
#include "protocol/GameValues.h"
#include "protocol/RoomMessages.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/MatchSummary.h"
#include "scenes/match/MushroomSprite.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

namespace {

using netsync::schema::DataChange;

// Null when there is no room or the room has no serializer yet, so callers fall back to defaults,
// such as map type 0.
State* currentState()
{
    Room<State>* room = ConfigUtil::room;
    return room && room->serializer ? room->serializer->getState() : nullptr;
}

} // namespace

HelloWorld* HelloWorld::createScene() { return engine::createAutoreleased<HelloWorld>(); }

bool HelloWorld::init()
{
    if (!Scene::init())
        return false;
    // The ad is only loaded during the match; it is shown at game over and at home.
    engine::Ads::cache("home");
    engine::Ads::setListener(this);
    State* state = currentState();
    diagonalMoves = state && state->mapType != 0;
    initUI();
    sound::setMusic(sound::Music::Match);
    setTouchEnabled(true);
    matchsession::attach(this);
    addRoomListener();
    if (hud)
        hud->raise();
    frameTick_ = engine::Director::getInstance()->getScheduler()->schedule([this](float dt) { onFrame(dt); }, 0);
    return true;
}

void HelloWorld::onFrame(float dt)
{
    frameClock += dt;
    if (hud)
        hud->update(dt);
    drawPlayers(currentState());
}

HelloWorld::~HelloWorld()
{
    if (frameTick_)
        engine::Director::getInstance()->getScheduler()->unschedule(frameTick_);
    matchsession::detach(this);
    if (engine::Ads::getListener() == this)
        engine::Ads::setListener(nullptr);
    // The parts release their sprites as they go, before the scene's children.
}

void HelloWorld::onExit()
{
    // Also runs when the settings screen covers the match: the room stays joined.
    Scene::onExit();
    if (engine::Ads::getListener() == this)
        engine::Ads::setListener(nullptr);
}

void HelloWorld::cleanup()
{
    // The scene is really left (replaced, or the program ends): so is the match,
    // unless it ended and the game-over screen holds the room for a rematch.
    if (matchEnded)
        matchsession::detach(this);
    else
        endMatch();
    Scene::cleanup();
}

// Also called from cleanup after a game over has already called it, so both steps must bear being
// run twice. Detaching comes first: the scene is no longer the session's match scene when the room
// is left.
void HelloWorld::endMatch()
{
    matchsession::detach(this);
    matchsession::leave();
}

void HelloWorld::initUI()
{
    State* state = currentState();
    const int mapType = state ? state->mapType : 0;
    char map[32];
    if (mapType != 0)
        std::snprintf(map, sizeof map, "bg/bg%02d.jpg", mapType);
    else
        std::snprintf(map, sizeof map, "bg-maze.jpg");
    // The field shows whole; on a screen of another shape its picture, dimmed, fills
    // the margins where the clock, the buttons and the player bar then stand.
    scenekit::addBackground(this, map);
    addArrows(this);
    addHud(
        this, mapType, state, [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickSetting(s, t); },
        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickPill(s, t); });
}

// Only switching on has an effect; passing false returns without removing a listener.
void HelloWorld::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool HelloWorld::onTouchBegan(engine::Touch* touch, engine::Event*)
{
    beginDrag(touch->getLocation(), ownAnimal != nullptr);
    return true;
}

void HelloWorld::onTouchMoved(engine::Touch* touch, engine::Event*)
{
    if (ownAnimal)
        drag(touch->getLocation());
}

void HelloWorld::onTouchEnded(engine::Touch*, engine::Event*) { endDrag(); }

void HelloWorld::steer(std::optional<float> x, std::optional<float> y)
{
    Room<State>* room = ConfigUtil::room;
    if (!room)
        return;
    std::map<std::string, float> message;
    if (x)
        message[protocol::client_key::kMoveX] = *x;
    if (y)
        message[protocol::client_key::kMoveY] = *y;
    room->send(message);
    // The own animal sets off now.
    ownMotion.steer(x, y, frameClock);
}

void HelloWorld::onClickPill(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !ConfigUtil::room)
        return;
    // The pill message carries the steering value of a move.
    ConfigUtil::room->send(std::map<std::string, float>{{protocol::client_key::kUsePill, kStep}});
}

void HelloWorld::onClickSetting(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    matchsession::pushSettings();
}

// Runs at creation and again after a rejoin, each time on whatever ConfigUtil::room holds. Players
// and items already present are shown by hand, because the onAdd listeners are installed only
// afterwards and report later additions.
void HelloWorld::addRoomListener()
{
    Room<State>* room = ConfigUtil::room;
    if (!room)
        return;
    matchsession::watch(room);
    room->messageListener = guard_.wrap([this](msgpack::object message) { onRoomMessage(message); });
    room->stateChangeListener = guard_.wrap([this](State* state) { onRoomStateChange(state); });

    State* state = room->serializer->getState();
    if (state && state->players && state->mushrooms) {
        // Walk copies: a listener a handler triggers might change the maps.
        std::vector<std::pair<std::string, Player*>> present;
        for (auto& entry : state->players->items)
            present.emplace_back(entry.first, entry.second);
        for (auto& [key, player] : present)
            handlePlayer(player, key);
        // The first items come in the patch that starts the match, before this scene.
        std::vector<std::pair<std::string, Mushroom*>> items;
        for (auto& entry : state->mushrooms->items)
            items.emplace_back(entry.first, entry.second);
        for (auto& [key, mushroom] : items)
            onMushroomAdded(mushroom, key);
        state->players->onAdd = guard_.wrap([this](Player* player, std::string key) { handlePlayer(player, key); });
        state->players->onRemove = guard_.wrap([this](Player*, std::string key) { onPlayerRemoved(key); });
        state->mushrooms->onAdd =
            guard_.wrap([this](Mushroom* mushroom, std::string key) { onMushroomAdded(mushroom, key); });
        state->mushrooms->onRemove = guard_.wrap([this](Mushroom*, std::string key) { onMushroomRemoved(key); });
    }
    // Sets the caption at once from the current countdown instead of waiting for the next state
    // change, which matters when joining a match already under way.
    showLionCaption(state);
    std::cout << "Done!" << std::endl;
}

void HelloWorld::handlePlayer(Player* player, const std::string& key)
{
    if (!player || player->cha == 0 || player->disconnect)
        return;
    Room<State>* room = ConfigUtil::room;
    // The own player is known from the session id, whether or not its animal can be drawn.
    const bool own = room && player->sessionId == room->sessionId;
    if (own)
        ownPlayer = player;
    AnimalSprite* sprite = addAnimal(this, *player, key, currentState());
    if (own) {
        setOwnAnimal(sprite, *player, room, currentState());
        showPillOffer(player->havePill);
        showRoleBanner(ownPlayer, currentState());
    }
    // One bar icon and name per player: one shown before for this key is replaced.
    const BarEntry bar = addBarEntry(this, *player, key);
    if (hud)
        hud->raise();

    player->onChange = guard_.wrap([this, sprite, bar, player](std::vector<DataChange> changes) {
        for (const auto& change : changes)
            onPlayerChanged(player, sprite, bar, change.field);
    });
}

void HelloWorld::onPlayerChanged(Player* player, AnimalSprite* sprite, const BarEntry& bar, const std::string& f)
{
    if (f == "x" || f == "y") {
        if (f == "x")
            engine::logDebug("Moving X:%f", player->x); // one per move: debug only
        else
            engine::logDebug("Moving Y:%f", player->y);
        onPositionReport(*player, sprite, currentState());
    } else if (f == "havePill") {
        // The own player's offer only.
        if (player == ownPlayer)
            showPillOffer(player->havePill);
    } else if (f == "usingPill") {
        if (sprite)
            sprite->setOpacity(player->usingPill ? 127 : 255);
        if (player == ownPlayer) {
            MatchHud::setProtected(ownTag, player->usingPill);
            sound::play(player->usingPill ? sound::Effect::PillOn : sound::Effect::PillOff);
        }
    } else if (f == "isLionHelper") {
        if (!player->isLionHelper)
            return;
        if (sprite)
            sprite->changeToLionHelper();
        if (bar.icon)
            showHelperIcon(bar.icon);
        if (player == ownPlayer)
            ownMotion.onCaught();
        if (player == ownPlayer && hud)
            hud->showBanner("Caught! Now hunt with the lion");
        else if (hud && caughtBy(currentState(), ownPlayer, player))
            hud->showBanner(std::string("Caught ") + animalName(netsync::schema::truncateToInt(player->cha)) + "!");
        // Caught is heard by the one caught, the catch by every hunter.
        if (player == ownPlayer)
            sound::play(sound::Effect::Caught);
        else if (ownPlayer && (ownPlayer->isLionHelper ||
                               netsync::schema::truncateToInt(ownPlayer->cha) == protocol::kLionCharacter))
            sound::play(sound::Effect::Catching);
    } else if (f == "disconnect" && player->disconnect) {
        // A player who left the match: neither the animal nor its bar icon stay.
        for (engine::Node* n : {static_cast<engine::Node*>(sprite), static_cast<engine::Node*>(bar.icon),
                                static_cast<engine::Node*>(bar.name)})
            if (n)
                n->setVisible(false);
        onAnimalLeft(sprite);
    }
}

void HelloWorld::onPlayerRemoved(const std::string& key) { removeAnimal(key); }

void HelloWorld::onMushroomAdded(Mushroom* mushroom, const std::string& key)
{
    if (!mushroom)
        return;
    MushroomSprite* sprite = addItem(this, *mushroom, key);
    if (!sprite)
        return;
    if (hud)
        hud->raise();
    mushroom->onChange = guard_.wrap([this, sprite, mushroom](std::vector<DataChange>) {
        onItemChanged(*mushroom, sprite, hud, currentState(), ownPlayer);
    });
}

void HelloWorld::onMushroomRemoved(const std::string& key) { removeItem(key); }

void HelloWorld::onRoomStateChange(State* state)
{
    if (!state)
        return;
    onPatch();
    showClock(*state);

    if (state->gameOver && !matchEnded) {
        matchEnded = true;
        // No own player known: the match counts as lost.
        ConfigUtil::isWin = ownPlayer ? ownPlayer->isWin : false;
        // Why it ended and everyone's result, for the game-over screen.
        lastMatchSummary() = summariseMatch(*state, ConfigUtil::room ? ConfigUtil::room->sessionId : std::string());
        // The room stays joined: the game-over screen offers to play again in it.
        matchsession::detach(this);
        matchsession::silence(ConfigUtil::room);
        // A settings screen pushed over the match goes too.
        scenekit::replaceAllFade(0.1f, GameOver::createScene(), "game over");
    }

    showLionCountdown(*state);
}

void HelloWorld::onRoomMessage(const msgpack::object& message)
{
    if (ownMotion.onMessage(message, frameClock, currentState()))
        return; // a move acknowledgement: it only corrects the own animal

    std::cout << std::string(38, '-') << std::endl;
    std::cout << "HelloWorld::onRoomMessage" << std::endl;
    std::cout << message << std::endl;
}

void HelloWorld::reconnect() { matchsession::rejoin(); }

void HelloWorld::dropPictures()
{
    dropAnimals();
    dropItems();
    clearBar();
    steering = false;
}

// The argument is not used: addRoomListener reads ConfigUtil::room, which must therefore already
// be the new room when this is called.
void HelloWorld::adoptRoom(Room<State>*)
{
    // The new room's state starts empty and fills in: nothing of the old one stays.
    dropPictures();
    // Lets the new room's current number be shown even if it equals the last one drawn: after a 3
    // from the old room, a 3 from the new one appears again.
    shownLionCountdown = 0;
    addRoomListener();
}

// During the match the ad is only loaded: a banner would cover the field.
void HelloWorld::onAdReceived(const std::string&) {}
void HelloWorld::onAdFailedToReceive(const std::string&, const std::string&) {}
void HelloWorld::onAdPresentScreen(const std::string&) {}
void HelloWorld::onAdDismissScreen(const std::string&) {}
void HelloWorld::onAdWillDismissScreen(const std::string&) {}
void HelloWorld::onAdLeaveApplication(const std::string&) {}
void HelloWorld::onAdReward(const std::string&, const std::string&, double) {}
