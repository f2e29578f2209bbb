#include "scenes/match/HelloWorld.h"

#include "app/ConfigUtil.h"
#include "app/GameSound.h"
#include "app/SceneKit.h"
#include "engine/core/Log.h"
#include "engine/ui/Action.h"
#include "engine/ui/Director.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/HudPlacement.h"
#include "scenes/match/MatchLayout.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/MatchSummary.h"
#include "scenes/match/MushroomSprite.h"
#include "scenes/match/PlayerRegistry.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace {

using netsync::schema::DataChange;

// The steering value of one move message: the float nearest to 0.2.
constexpr float kStep = 0.2f;
// Design units a finger must move from where it went down before the animal steers.
constexpr float kSteerThreshold = 10;
// The lion's caption and its plate, low enough to fit between the rows of spawns.
constexpr float kLionCaptionSize = 70;
constexpr float kLionPlateHeight = 130;

State* currentState()
{
    Room<State>* room = ConfigUtil::room;
    return room && room->serializer ? room->serializer->getState() : nullptr;
}

} // namespace

HelloWorld* HelloWorld::createScene()
{
    return engine::createAutoreleased<HelloWorld>();
}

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
    frameTick_ = engine::Director::getInstance()->getScheduler()->schedule([this](float dt) { drawAnimals(dt); }, 0);
    return true;
}

void HelloWorld::drawAnimals(float dt)
{
    frameClock += dt;
    if (hud)
        hud->update(dt);
    for (auto& [sprite, smoother] : smoothers) {
        motion::Point p = smoother.drawn(frameClock);
        if (sprite == ownAnimal)
            p = ownMotion.frame(frameClock, currentState(), ownPlayer, p);
        if (sprite->getPositionX() != p.x || sprite->getPositionY() != p.y)
            sprite->setPosition(p.x, p.y);
    }
}

HelloWorld::~HelloWorld()
{
    if (frameTick_)
        engine::Director::getInstance()->getScheduler()->unschedule(frameTick_);
    matchsession::detach(this);
    if (engine::Ads::getListener() == this)
        engine::Ads::setListener(nullptr);
    for (auto* s : animalSprites)
        s->release();
    for (auto* s : mushroomSprites)
        s->release();
    for (auto& entry : barEntries) {
        if (entry.second.icon)
            entry.second.icon->release();
        if (entry.second.name)
            entry.second.name->release();
    }
    // The registry holds this scene's animals only.
    clearPlayerRegistry();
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

void HelloWorld::endMatch()
{
    matchsession::detach(this);
    matchsession::leave();
}

std::string HelloWorld::clockText(int seconds)
{
    const int r = seconds % 3600;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", r / 60, r % 60);
    return text;
}

void HelloWorld::initUI()
{
    const float cx = ConfigUtil::centerX, cy = ConfigUtil::centerY;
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

    // Arrows wait at the scene origin until the first touch places them.
    auto arrow = [this](const char* image) {
        auto* sprite = scenekit::addPicture(this, image, {0, 0});
        if (sprite) {
            sprite->setScale(1.5f);
            sprite->setOpacity(127);
        }
        return sprite;
    };
    arrowLeft = arrow("arrow-left.png");
    arrowRight = arrow("arrow-right.png");
    arrowUp = arrow("arrow-up.png");
    arrowDown = arrow("arrow-down.png");
    arrowUpLeft = arrow("arrow1.png");
    arrowUpRight = arrow("arrow2.png");
    arrowDownLeft = arrow("arrow3.png");
    arrowDownRight = arrow("arrow4.png");

    const MatchLayout layout = MatchLayout::current();
    scenekit::addButton(this, "btn-setting.png", layout.settings,
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickSetting(s, t); });
    auto* plate = scenekit::addPicture(this, "time.png", layout.clock);
    const float plateHalf = plate ? plate->getContentSize().height / 2 : 0;
    timeLabel = scenekit::addLabel(plate ? static_cast<engine::Node*>(plate) : this, "00:00", 40, {217, plateHalf});
    // Messages over the field: the lion caption and countdown, banners, item pops.
    hud = MatchHud::create();
    addChild(hud);
    // The banner and the lion's caption stand where no animal starts on this map; the
    // caption on a plate reads on hedge, water and grass alike.
    // The role banner is the one shown while the animals still stand on their spawns.
    const float bannerHalfWidth = MatchHud::plateHalfWidth("Run! The lion hunts in 5");
    const float bannerY =
        hudplacement::clearY(mapType, MatchHud::kBannerY, MatchHud::kBannerHalfHeight, bannerHalfWidth);
    hud->setBannerY(bannerY);
    const int lionIn = state ? netsync::schema::truncateToInt(state->lionCatchCountdownTime) : 0;
    lionPlate = scenekit::addPicture(hud, "field.png", {cx, 0});
    lionLabel = scenekit::addLabel(hud, lionCaption(lionIn > 0 ? lionIn : 5), kLionCaptionSize, {cx, 0});
    fitLionPlate();
    const float plateHalfHeight = lionPlate ? lionPlate->getBoundingBox().size.height / 2 : 60;
    const float plateHalfWidth = lionPlate ? lionPlate->getBoundingBox().size.width / 2 : 450;
    const float captionY = hudplacement::clearY(mapType, cy + 200, plateHalfHeight, plateHalfWidth,
                                                {{bannerY, MatchHud::kBannerHalfHeight}});
    for (engine::Node* n : {static_cast<engine::Node*>(lionPlate), static_cast<engine::Node*>(lionLabel)})
        if (n)
            n->setPositionY(captionY);
    // Above the row of player icons, so it covers none of them.
    pillButton = scenekit::addButton(this, "btn-pill.png", layout.pill,
                                     [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickPill(s, t); });
    if (pillButton) {
        pillButton->setEnabled(false);
        pillButton->setOpacity(0);
    }
}

void HelloWorld::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool HelloWorld::onTouchBegan(engine::Touch* touch, engine::Event*)
{
    // Steering is armed here only, so every drag is measured from its own start.
    steering = ownAnimal != nullptr;
    if (!steering)
        return true;
    const engine::Vec2 p = touch->getLocation();
    touchStart = p;
    touchCurrent = p;
    auto place = [](engine::Sprite* s, float x, float y) {
        if (s)
            s->setPosition(x, y);
    };
    place(arrowLeft, p.x - 150, p.y);
    place(arrowRight, p.x + 150, p.y);
    place(arrowUp, p.x, p.y + 150);
    place(arrowDown, p.x, p.y - 150);
    if (diagonalMoves) {
        place(arrowUpLeft, p.x - 150, p.y + 150);
        place(arrowUpRight, p.x + 150, p.y + 150);
        place(arrowDownLeft, p.x - 150, p.y - 150);
        place(arrowDownRight, p.x + 150, p.y - 150);
    }
    return true;
}

void HelloWorld::onTouchMoved(engine::Touch* touch, engine::Event*)
{
    if (!steering || !ownAnimal)
        return;
    touchCurrent = touch->getLocation();
    const float dx = touchStart.x - touchCurrent.x; // > 0: the finger is left of the start
    const float dy = touchStart.y - touchCurrent.y; // > 0: below it
    // A drag of kSteerThreshold units or more steers on every map. On the open maps a
    // component counts only when it is at least half the larger one, so a drag
    // mostly sideways with a little upward wobble stays a straight move.
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    const float floor = diagonalMoves ? std::max(kSteerThreshold, 0.5f * std::max(ax, ay)) : kSteerThreshold;
    const bool left = dx >= floor, right = dx <= -floor, down = dy >= floor, up = dy <= -floor;

    if (diagonalMoves) {
        if (left && down)
            moveLeftBottom();
        else if (left && up)
            moveLeftTop();
        else if (right && down)
            moveRightBottom();
        else if (right && up)
            moveRightTop();
        else if (left)
            moveLeft();
        else if (right)
            moveRight();
        else if (down)
            moveBottom();
        else if (up)
            moveTop();
        return;
    }
    // Four directions: the larger displacement wins, a tie goes to the vertical.
    if (left && down)
        dx > dy ? moveLeft() : moveBottom();
    else if (left && up)
        dx > std::fabs(dy) ? moveLeft() : moveTop();
    else if (right && down)
        std::fabs(dx) > dy ? moveRight() : moveBottom();
    else if (right && up)
        std::fabs(dx) > std::fabs(dy) ? moveRight() : moveTop();
    else if (left)
        moveLeft();
    else if (right)
        moveRight();
    else if (down)
        moveBottom();
    else if (up)
        moveTop();
}

void HelloWorld::onTouchEnded(engine::Touch*, engine::Event*) { steering = false; }

void HelloWorld::sendMove(float x, float y, bool hasX, bool hasY, engine::Sprite* lit)
{
    if (Room<State>* room = ConfigUtil::room) {
        std::map<std::string, float> message;
        if (hasX)
            message["x"] = x;
        if (hasY)
            message["y"] = y;
        room->send(message);
        // The own animal sets off now.
        ownMotion.steer(hasX ? std::optional<float>(x) : std::nullopt, hasY ? std::optional<float>(y) : std::nullopt,
                        frameClock);
    }
    transparentArrowBtn();
    if (lit)
        lit->setOpacity(255);
}

void HelloWorld::moveLeft() { sendMove(-kStep, 0, true, false, arrowLeft); }
void HelloWorld::moveRight() { sendMove(kStep, 0, true, false, arrowRight); }
void HelloWorld::moveTop() { sendMove(0, kStep, false, true, arrowUp); }
void HelloWorld::moveBottom() { sendMove(0, -kStep, false, true, arrowDown); }
void HelloWorld::moveLeftTop() { sendMove(-kStep, kStep, true, true, arrowUpLeft); }
void HelloWorld::moveLeftBottom() { sendMove(-kStep, -kStep, true, true, arrowDownLeft); }
void HelloWorld::moveRightTop() { sendMove(kStep, kStep, true, true, arrowUpRight); }
void HelloWorld::moveRightBottom() { sendMove(kStep, -kStep, true, true, arrowDownRight); }

void HelloWorld::transparentArrowBtn()
{
    for (auto* s : {arrowLeft, arrowRight, arrowUp, arrowDown})
        if (s)
            s->setOpacity(127);
    if (diagonalMoves)
        for (auto* s : {arrowUpLeft, arrowUpRight, arrowDownLeft, arrowDownRight})
            if (s)
                s->setOpacity(127);
}

void HelloWorld::onClickPill(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !ConfigUtil::room)
        return;
    ConfigUtil::room->send(std::map<std::string, float>{{"use_pill", kStep}});
}

void HelloWorld::onClickSetting(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    matchsession::pushSettings();
}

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
    showLionCaption(state);
    std::cout << "Done!" << std::endl;
}

void HelloWorld::removeBarEntry(const std::string& key)
{
    auto it = barEntries.find(key);
    if (it == barEntries.end())
        return;
    for (engine::Node* n : {static_cast<engine::Node*>(it->second.icon), static_cast<engine::Node*>(it->second.name)}) {
        if (!n)
            continue;
        if (n->getParent())
            n->removeFromParent();
        n->release();
    }
    barEntries.erase(it);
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
    const int animal = netsync::schema::truncateToInt(player->cha);
    AnimalSprite* sprite = AnimalSprite::create(animal, 1);
    if (sprite) {
        addChild(sprite);
        sprite->retain();
        animalSprites.push_back(sprite);
        sprite->setPosition(player->x, player->y);
        smoothers.insert_or_assign(sprite, motion::MotionSmoother({player->x, player->y}));
        // The record's current look: a rejoin mid-match draws what the match is at.
        if (player->isLionHelper)
            sprite->changeToLionHelper();
        sprite->setOpacity(player->usingPill ? 127 : 255);
        if (!key.empty())
            registerPlayerSprite(key, sprite);
    }
    if (own) {
        ownAnimal = sprite;
        if (sprite) {
            State* state = currentState();
            ownMotion.start(room, state ? state->mapType : 0, *player, frameClock);
        }
        if (pillButton) {
            pillButton->setOpacity(player->havePill ? 255 : 0);
            pillButton->setEnabled(player->havePill);
        }
        ownTag = MatchHud::addOwnTag(sprite);
        MatchHud::setProtected(ownTag, player->usingPill);
        showRoleBanner();
    }

    // One bar icon and name per player: one shown before for this key is replaced.
    removeBarEntry(key);
    BarEntry bar;
    const MatchLayout layout = MatchLayout::current();
    const int seat = netsync::schema::truncateToInt(player->idx);
    AnimalSprite* barIcon = AnimalSprite::create(animal, 2);
    if ((bar.icon = barIcon)) {
        bar.icon->setPosition(layout.barIcon(seat));
        addChild(bar.icon);
        bar.icon->retain();
        if (player->isLionHelper)
            showHelperIcon(barIcon);
    }
    if ((bar.name = scenekit::addFittedLabel(this, player->name, 50, layout.barName(seat), layout.nameWidth)))
        bar.name->retain();
    if (!key.empty())
        barEntries[key] = bar;
    else {
        if (bar.icon)
            bar.icon->release();
        if (bar.name)
            bar.name->release();
    }
    engine::Sprite* icon = bar.icon;
    engine::Label* nameLabel = bar.name;
    if (hud)
        hud->raise();

    player->onChange = guard_.wrap([this, sprite, icon, barIcon, nameLabel, player](std::vector<DataChange> changes) {
        for (const auto& change : changes) {
            const std::string& f = change.field;
            if (f == "x" || f == "y") {
                if (f == "x")
                    engine::log("Moving X:%f", player->x);
                else
                    engine::log("Moving Y:%f", player->y);
                // The drawn position follows at display rate (drawAnimals); a jump
                // (a respawn) shows at once.
                auto it = sprite ? smoothers.find(sprite) : smoothers.end();
                if (it != smoothers.end()) {
                    it->second.report({player->x, player->y}, frameClock);
                    motion::Point p = it->second.drawn(frameClock);
                    if (player == ownPlayer && sprite == ownAnimal) {
                        ownMotion.onReport(*player, frameClock);
                        p = ownMotion.frame(frameClock, currentState(), ownPlayer, p);
                    }
                    sprite->setPosition(p.x, p.y);
                }
            } else if (f == "havePill") {
                // The own player's offer only.
                if (player != ownPlayer || !pillButton)
                    continue;
                pillButton->setOpacity(player->havePill ? 255 : 0);
                pillButton->setEnabled(player->havePill);
            } else if (f == "usingPill") {
                if (sprite)
                    sprite->setOpacity(player->usingPill ? 127 : 255);
                if (player == ownPlayer) {
                    MatchHud::setProtected(ownTag, player->usingPill);
                    sound::play(player->usingPill ? sound::Effect::PillOn : sound::Effect::PillOff);
                }
            } else if (f == "isLionHelper") {
                if (player->isLionHelper && sprite)
                    sprite->changeToLionHelper();
                if (player->isLionHelper && barIcon)
                    showHelperIcon(barIcon);
                if (player->isLionHelper && player == ownPlayer)
                    ownMotion.onCaught();
                if (player->isLionHelper && player == ownPlayer && hud)
                    hud->showBanner("Caught! Now hunt with the lion");
                else if (player->isLionHelper && hud && caughtBy(currentState(), ownPlayer, player))
                    hud->showBanner(std::string("Caught ") + animalName(netsync::schema::truncateToInt(player->cha)) +
                                    "!");
                // Caught is heard by the one caught, the catch by every hunter.
                if (player->isLionHelper && player == ownPlayer)
                    sound::play(sound::Effect::Caught);
                else if (player->isLionHelper && ownPlayer &&
                         (ownPlayer->isLionHelper || netsync::schema::truncateToInt(ownPlayer->cha) == 4))
                    sound::play(sound::Effect::Catching);
            } else if (f == "disconnect" && player->disconnect) {
                // A player who left the match: neither the animal nor its bar icon stay.
                for (engine::Node* n : {static_cast<engine::Node*>(sprite), static_cast<engine::Node*>(icon),
                                        static_cast<engine::Node*>(nameLabel)})
                    if (n)
                        n->setVisible(false);
                if (sprite == ownAnimal) {
                    ownAnimal = nullptr;
                    ownMotion.stop();
                }
            }
        }
    });
}

void HelloWorld::onPlayerRemoved(const std::string& key)
{
    std::cout << "onRemove called!" << std::endl;
    auto it = players.find(key);
    if (it != players.end()) {
        engine::Sprite* sprite = it->second;
        if (sprite->getParent())
            sprite->removeFromParentAndCleanup(true);
        sprite->release();
        players.erase(it);
    }
    std::cout << "onRemove complete!" << std::endl;
}

void HelloWorld::onMushroomAdded(Mushroom* mushroom, const std::string& key)
{
    if (!mushroom)
        return;
    MushroomSprite* sprite = MushroomSprite::create(key, netsync::schema::truncateToInt(mushroom->type));
    if (!sprite)
        return;
    addChild(sprite);
    sprite->setPosition(mushroom->x, mushroom->y);
    sprite->retain();
    mushroomSprites.push_back(sprite);
    if (mushroom->isEat)
        sprite->setOpacity(0);
    if (hud)
        hud->raise();
    mushroom->onChange = guard_.wrap([this, sprite, mushroom](std::vector<DataChange>) {
        if (!mushroom->isEat)
            return;
        if (sprite->getOpacity() != 0)
            showPickUp(mushroom, sprite);
        sprite->setOpacity(0);
    });
}

void HelloWorld::onMushroomRemoved(const std::string& key)
{
    for (auto it = mushroomSprites.begin(); it != mushroomSprites.end(); ++it) {
        if ((*it)->key == key) {
            MushroomSprite* sprite = *it;
            mushroomSprites.erase(it);
            // The sprite stays on the stage (an eaten item is already invisible);
            // the scene graph keeps it alive.
            sprite->release();
            return;
        }
    }
}

void HelloWorld::showLionCaption(State* state)
{
    // The caption stands while the lion's countdown has not reached zero.
    if (!state)
        return;
    const std::uint8_t opacity = state->lionCatchCountdownTime == 0 ? 0 : 255;
    if (lionLabel)
        lionLabel->setOpacity(opacity);
    if (lionPlate)
        lionPlate->setOpacity(opacity);
}

void HelloWorld::onRoomStateChange(State* state)
{
    if (!state)
        return;
    if (state->countdownTime != static_cast<float>(shownCountdown)) {
        shownCountdown = netsync::schema::truncateToInt(state->countdownTime);
        if (timeLabel)
            timeLabel->setString(clockText(shownCountdown));
    }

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

    showLionCaption(state);
    if (state->lionCatchCountdownTime > -1 &&
        state->lionCatchCountdownTime != static_cast<float>(shownLionCountdown)) {
        const int n = netsync::schema::truncateToInt(state->lionCatchCountdownTime);
        if (n != shownLionCountdown) // a beep per number, and the start at zero
            sound::play(n != 0 ? sound::Effect::Countdown : sound::Effect::Start);
        shownLionCountdown = n;
        if (lionLabel && n > 0)
            lionLabel->setString(lionCaption(n));
        fitLionPlate();
    }
}

std::string HelloWorld::lionCaption(int seconds) { return "The lion hunts in " + std::to_string(seconds); }

void HelloWorld::fitLionPlate()
{
    if (!lionPlate || !lionLabel)
        return;
    const engine::Size plate = lionPlate->getContentSize();
    const float w = lionLabel->getContentSize().width + 80;
    if (plate.width > 0 && plate.height > 0) {
        lionPlate->setScaleX(w / plate.width);
        lionPlate->setScaleY(kLionPlateHeight / plate.height);
    }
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
    smoothers.clear();
    ownMotion.stop();
    ownTag = nullptr;
    for (auto* s : animalSprites) {
        if (s->getParent())
            s->removeFromParent();
        s->release();
    }
    animalSprites.clear();
    for (auto* s : mushroomSprites) {
        if (s->getParent())
            s->removeFromParent();
        s->release();
    }
    mushroomSprites.clear();
    while (!barEntries.empty())
        removeBarEntry(barEntries.begin()->first);
    clearPlayerRegistry();
    ownAnimal = nullptr;
    ownPlayer = nullptr;
    steering = false;
}

void HelloWorld::adoptRoom(Room<State>*)
{
    // The new room's state starts empty and fills in: nothing of the old one stays.
    dropPictures();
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

void HelloWorld::showRoleBanner()
{
    if (roleBannerShown || !ownPlayer || !hud)
        return;
    roleBannerShown = true;
    if (netsync::schema::truncateToInt(ownPlayer->cha) == 4) {
        hud->showBanner("Catch them all!");
        return;
    }
    State* state = currentState();
    const int n = state ? netsync::schema::truncateToInt(state->lionCatchCountdownTime) : 0;
    if (n > 0)
        hud->showBanner("Run! The lion hunts in " + std::to_string(n));
    else
        hud->showBanner(n == 0 ? "Run! The lion is hunting" : "Run from the lion!");
}

void HelloWorld::showHelperIcon(AnimalSprite* icon)
{
    // The bar's icon takes the animal's lion-helper look, at the icon's size.
    const float before = icon->getContentSize().width;
    icon->changeToLionHelper();
    const float after = icon->getContentSize().width;
    if (after > 0 && before > after)
        icon->setScale(before / after);
}

void HelloWorld::showPickUp(Mushroom* mushroom, MushroomSprite* sprite)
{
    if (!hud)
        return;
    // Who took it: the nearest player in the match.
    Player* eater = nullptr;
    float best = 0;
    if (State* state = currentState(); state && state->players) {
        for (auto& [key, p] : state->players->items) {
            if (!p || p->disconnect || p->cha == 0)
                continue;
            const float d = std::hypot(p->x - mushroom->x, p->y - mushroom->y);
            if (!eater || d < best)
                eater = p, best = d;
        }
    }
    const bool own = eater && eater == ownPlayer;
    if (own)
        sound::play(sound::Effect::ItemEaten);
    static const char* kImages[] = {"", "mushroom01.png", "mushroom02.png", "mushroom-slow.png", "pill.png"};
    const int type = sprite->itemType;
    if (type < 1 || type > 4)
        return;
    const char* caption = type == 3 ? "Slowed down!" : type == 4 ? (own ? "Pill ready" : "Pill taken") : "Faster!";
    hud->popAt({mushroom->x, mushroom->y}, kImages[type], caption);
}
