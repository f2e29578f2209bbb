#include "scenes/match/GameRoom.h"
#include "protocol/Matchmaking.h"
#include "protocol/RoomMessages.h"

#include "engine/core/Log.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/match/MatchHud.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include "engine/ui/Clipboard.h"

#include <cmath>
#include <iostream>
#include <map>

namespace {

constexpr float kRoomIdY = 1821;
// Names are cut to their seat: guests sit 200 apart, the owner has the width of the room.
constexpr float kGuestNameWidth = 190;
constexpr float kOwnerNameWidth = 900;
// The guest's own tag goes under its name, clear of the waiting text above the seats.
constexpr float kGuestTagBelow = 115;
constexpr float kCopyButtonScale = 0.8f;

} // namespace

GameRoom* GameRoom::createScene() { return engine::createAutoreleased<GameRoom>(); }

bool GameRoom::init()
{
    if (!Scene::init())
        return false;
    matchsession::attach(this);
    initUI();
    sound::setMusic(sound::Music::Menu);
    setTouchEnabled(true);
    return true;
}

GameRoom::~GameRoom()
{
    matchsession::detach(this);
    // handlePlayer stores only non-null pointers in this list and the next, with one retain for
    // each entry, which is matched here by one release.
    for (auto* s : playerSprites)
        s->release();
    for (auto* l : playerNameLabels)
        l->release();
    for (auto* s : emptySlotIcons)
        s->release();
}

// Seats are 200 apart, starting 300 left of the center: a centerX of 540 would put seats 1 to 4 at
// 240, 440, 640 and 840.
float GameRoom::seatX(int k)
{
    const int v = static_cast<int>(std::trunc(ConfigUtil::centerX - 300));
    return static_cast<float>(v + 200 * (k - 1));
}

void GameRoom::initUI()
{
    const float cx = ConfigUtil::centerX;
    scenekit::addBackground(this, "bg-room.jpg");
    scenekit::addButton(this, "btn-back.png", scenekit::topLeftButtonPosition(),
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickBack(s, t); });

    const std::string roomId = ConfigUtil::room ? ConfigUtil::room->roomId : std::string();
    roomIdLabel = scenekit::addLabel(this, "ROOM ID: " + roomId, 60, {cx, kRoomIdY});
    copyLinkButton =
        scenekit::addButton(this, "btn-copy-link.png", {cx, kRoomIdY},
                            [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickCopyLink(s, t); });
    if (copyLinkButton)
        copyLinkButton->setScale(kCopyButtonScale);
    layoutRoomIdRow();
    scenekit::addLabel(this, "Waiting for other animals to join...", 50, {cx, 1160});
    for (int k = 1; k <= 4; ++k) {
        auto* marker = scenekit::addPicture(this, "icon-unknown.png", {seatX(k), 1030});
        if (marker)
            marker->retain();
        emptySlotIcons.push_back(marker);
    }
    hintLabel = scenekit::addLabel(this, "", 44, {cx, 1240});
    addRoomListener();
    updateHint();
}

std::string GameRoom::hintFor(const State* state, const std::string& ownSessionId)
{
    if (!state || !state->players)
        return {};
    const Player* own = nullptr;
    int others = 0;
    for (const auto& [key, p] : state->players->items) {
        if (!p || p->disconnect || p->cha == 0)
            continue;
        if (p->sessionId == ownSessionId)
            own = p;
        else
            ++others;
    }
    if (!own)
        return {};
    // A public room on its way to starting by itself: everyone sees the same count.
    if (state->startCountdown > 0) {
        const std::string in =
            "The match starts in " + std::to_string(netsync::schema::truncateToInt(state->startCountdown));
        return own->idx != 0 ? in : in + " (or start now)";
    }
    if (own->idx != 0)
        return "The owner starts the match";
    return others == 0 ? "Start now to play with bots" : "Start when everyone is here";
}

void GameRoom::updateHint()
{
    Room<State>* room = ConfigUtil::room;
    if (!hintLabel || !room || leaving)
        return;
    const std::string text = hintFor(room->serializer->getState(), room->sessionId);
    if (text != hintLabel->getString())
        hintLabel->setString(text);
}

// Called by initUI and again by adoptRoom. It reads the room from ConfigUtil::room, so that must
// already be the room to show.
void GameRoom::addRoomListener()
{
    Room<State>* room = ConfigUtil::room;
    if (!room)
        return;
    matchsession::watch(room);
    room->stateChangeListener = guard_.wrap([this](State* state) { onRoomStateChange(state); });
    State* state = room->serializer->getState();
    if (!state || !state->players)
        return;
    // Walk a copy: handlePlayer never changes the map, but a listener it triggers might.
    std::vector<Player*> present;
    for (auto& entry : state->players->items)
        present.push_back(entry.second);
    for (Player* p : present)
        handlePlayer(p);
    // Set after the walk: players already present are drawn by the loop, later ones through this
    // callback.
    state->players->onAdd = guard_.wrap([this](Player* player, std::string) { handlePlayer(player); });
}

void GameRoom::handlePlayer(Player* player)
{
    if (!player || player->cha == 0 || player->disconnect)
        return;
    const int animal = netsync::schema::truncateToInt(player->cha);
    const float cx = ConfigUtil::centerX;

    engine::Sprite* marker = nullptr;
    AnimalSprite* icon = nullptr;
    engine::Label* name = nullptr;
    if (player->idx == 0) {
        icon = AnimalSprite::create(animal, 3);
        if (icon) {
            icon->setPosition(cx, 1520);
            addChild(icon);
        }
        name = scenekit::addFittedLabel(this, player->name, 60, {cx, 1320}, kOwnerNameWidth);
    } else {
        const int k = netsync::schema::truncateToInt(player->idx);
        // Only seats 1 to 4 exist; a guest outside them gets no seat.
        if (k < 1 || k > 4)
            return;
        icon = AnimalSprite::create(animal, 2);
        if (icon) {
            icon->setPosition(seatX(k), 1030);
            addChild(icon);
        }
        name = scenekit::addFittedLabel(this, player->name, 50, {seatX(k), 900}, kGuestNameWidth);
        marker = emptySlotIcons[static_cast<std::size_t>(k - 1)];
        if (marker)
            marker->setOpacity(0);
    }
    if (icon) {
        icon->retain();
        playerSprites.push_back(icon);
        if (Room<State>* room = ConfigUtil::room; room && player->sessionId == room->sessionId)
            MatchHud::addOwnTag(icon, player->idx == 0 ? 0 : kGuestTagBelow, true);
    }
    if (name) {
        name->retain();
        playerNameLabels.push_back(name);
    }

    const float nameWidth = player->idx == 0 ? kOwnerNameWidth : kGuestNameWidth;
    const float nameSize = player->idx == 0 ? 60 : 50;
    player->onChange = guard_.wrap(
        [player, icon, name, marker, nameWidth, nameSize](std::vector<netsync::schema::DataChange> changes) {
            for (const auto& change : changes) {
                if (change.field == "name") {
                    if (name)
                        name->setString(scenekit::fitText(player->name, nameSize, nameWidth));
                } else if (change.field == "disconnect" && player->disconnect) {
                    if (icon)
                        icon->setOpacity(0);
                    if (name)
                        name->setOpacity(0);
                    if (marker)
                        marker->setOpacity(255);
                }
            }
        });

    Room<State>* room = ConfigUtil::room;
    if (player->idx == 0 && room && player->sessionId == room->sessionId && !startButton) {
        startButton =
            scenekit::addButton(this, "btn-start-now.png", {cx, 700},
                                [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickStart(s, t); });
    }
    updateOtherRoomButton();
}

void GameRoom::onRoomStateChange(State* state)
{
    Room<State>* room = ConfigUtil::room;
    State* current = room ? room->serializer->getState() : state;
    if (current && current->isPrivate && !roomIdBadge && roomIdLabel) {
        roomIdBadge = engine::Sprite::create(ConfigUtil::getImagePath("room-id.png"));
        if (roomIdBadge) {
            addChild(roomIdBadge);
            layoutRoomIdRow();
            // The link that opens this room's join screen in a browser, under the seats
            // and the start button.
            if (!ConfigUtil::pageUrl.empty() && room)
                scenekit::addLabel(this, roomLink(), 40, {ConfigUtil::centerX, 540});
        }
    }
    updateHint();
    updateOtherRoomButton();
    if (state && state->startGame && !gameStarted && !leaving) {
        gameStarted = true;
        scenekit::replaceFade(0.5f, HelloWorld::createScene(), "game");
    }
}

// The room id, the private badge and "Copy link" in one row, centred.
void GameRoom::layoutRoomIdRow()
{
    if (!roomIdLabel)
        return;
    constexpr float kGap = 24;
    const float idW = roomIdLabel->getContentSize().width;
    const float badgeW = roomIdBadge ? roomIdBadge->getContentSize().width : 0;
    const float copyW = copyLinkButton ? copyLinkButton->getContentSize().width * kCopyButtonScale : 0;
    const float total = idW + (badgeW > 0 ? 10 + badgeW : 0) + (copyW > 0 ? kGap + copyW : 0);
    float x = ConfigUtil::centerX - total / 2;
    roomIdLabel->setPosition(x + idW / 2, kRoomIdY);
    x += idW;
    if (roomIdBadge) {
        roomIdBadge->setPosition(x + 10 + badgeW / 2, kRoomIdY);
        x += 10 + badgeW;
    }
    if (copyLinkButton)
        copyLinkButton->setPosition(x + kGap + copyW / 2, kRoomIdY);
}

std::string GameRoom::roomLink()
{
    const std::string id = ConfigUtil::room ? ConfigUtil::room->roomId : std::string();
    return ConfigUtil::joinPageUrl() + "?room=" + id;
}

void GameRoom::onClickCopyLink(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !ConfigUtil::room)
        return;
    const bool copied = engine::Clipboard::setText(roomLink());
    if (!copiedLabel)
        copiedLabel = scenekit::addLabel(this, "", 40, {ConfigUtil::centerX, kRoomIdY - 95});
    if (copiedLabel)
        copiedLabel->setString(copied ? "Link copied: send it to your friends" : "Could not copy the link");
}

// A guest of a public room may look for another room at any time.
void GameRoom::updateOtherRoomButton()
{
    Room<State>* room = ConfigUtil::room;
    State* state = room ? room->serializer->getState() : nullptr;
    bool guest = false;
    if (state && state->players && !state->isPrivate && !leaving)
        for (const auto& [key, p] : state->players->items)
            if (p && p->sessionId == room->sessionId && !p->disconnect && p->idx != 0)
                guest = true;
    if (guest && !otherRoomButton && !startButton)
        otherRoomButton =
            scenekit::addButton(this, "btn-other-room.png", {ConfigUtil::centerX, 700},
                                [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickOtherRoom(s, t); });
    else if ((!guest || startButton) && otherRoomButton) {
        otherRoomButton->removeFromParent();
        otherRoomButton = nullptr;
    }
}

void GameRoom::onClickOtherRoom(engine::Ref*, engine::Widget::TouchEventType type)
{
    Room<State>* room = ConfigUtil::room;
    if (!scenekit::isTap(type) || leaving || !room)
        return;
    leaving = true;
    std::string name;
    if (State* state = room->serializer->getState(); state && state->players)
        for (const auto& [key, p] : state->players->items)
            if (p && p->sessionId == room->sessionId)
                name = p->name;
    const std::string left = room->roomId;
    matchsession::detach(this);
    room->send(std::map<std::string, float>{{protocol::client_key::kDisconnect, 1.0f}});
    matchsession::silence(room);
    matchsession::leave(room);
    if (otherRoomButton) {
        otherRoomButton->removeFromParent();
        otherRoomButton = nullptr;
    }
    if (hintLabel)
        hintLabel->setString("Looking for another room...");
    // Any public room but this one, or a new one when there is none.
    auto accepting = [alive = guard_.token()] { return *alive; };
    auto joined = [name](Room<State>* next) { matchsession::enterWaitingRoom(next, name); };
    ConfigUtil::newClient()->joinOrCreate<State>(
        protocol::kRoomType, nlohmann::json{{protocol::request::kNotRoom, left}},
        matchsession::answerFor(accepting, joined, [this](const std::string& error) {
            if (hintLabel)
                hintLabel->setString(matchsession::playerText(error));
            matchsession::openHome();
        }));
}

void GameRoom::onClickStart(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !ConfigUtil::room)
        return;
    ConfigUtil::room->send(std::map<std::string, float>{{protocol::client_key::kStartGame, 1.0f}});
}

void GameRoom::onClickBack(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || leaving)
        return;
    leaving = true;
    matchsession::detach(this);
    if (Room<State>* room = ConfigUtil::room) {
        room->send(std::map<std::string, float>{{protocol::client_key::kDisconnect, 1.0f}});
        matchsession::leave(room);
    }
    matchsession::openHome();
}

void GameRoom::reconnect() { matchsession::rejoin(); }

// Ignores its argument: addRoomListener takes the room from ConfigUtil::room, which the caller
// must have switched already.
void GameRoom::adoptRoom(Room<State>*)
{
    // The new room's state starts empty: every seat is free until it is drawn again.
    if (startButton) {
        startButton->removeFromParent();
        startButton = nullptr;
    }
    for (auto* s : playerSprites) {
        // Removal comes first, while the reference held here still keeps the sprite alive; release
        // then gives that reference up.
        if (s->getParent())
            s->removeFromParent();
        s->release();
    }
    playerSprites.clear();
    for (auto* l : playerNameLabels) {
        if (l->getParent())
            l->removeFromParent();
        l->release();
    }
    playerNameLabels.clear();
    // Markers are reused, not rebuilt. They must be shown before addRoomListener runs, because it
    // hides those of the taken seats.
    for (auto* marker : emptySlotIcons)
        if (marker)
            marker->setOpacity(255);
    addRoomListener();
}

void GameRoom::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool GameRoom::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void GameRoom::onTouchMoved(engine::Touch*, engine::Event*) {}
void GameRoom::onTouchEnded(engine::Touch*, engine::Event*) {}
