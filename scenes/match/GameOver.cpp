#include "scenes/match/GameOver.h"
#include "protocol/RoomMessages.h"

#include "engine/core/Log.h"
#include "engine/ui/Action.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Utf8.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/MatchSummary.h"
#include "schema/State.h"

#include <map>

namespace {

// HOME and "Play again" sit this far left and right of the middle.
constexpr float kButtonOffset = 290;

// Names longer than this are cut so the three columns stay apart.
constexpr std::size_t kNameChars = 12;

// A name of exactly 12 characters passes unchanged; a longer one keeps its first 11, followed by
// dots.
std::string shortName(const std::string& name)
{
    if (engine::utf8::length(name) <= kNameChars)
        return name;
    return engine::utf8::prefix(name, kNameChars - 1) + "...";
}

} // namespace

GameOver* GameOver::createScene() { return engine::createAutoreleased<GameOver>(); }

bool GameOver::init()
{
    if (!Scene::init())
        return false;
    // The match's room, still joined: its next frames are this scene's.
    if (Room<State>* room = ConfigUtil::room; room && !matchsession::leaveAsked(room)) {
        matchsession::silence(room);
        rematchOpen = true;
        room->stateChangeListener = guard_.wrap([this](State* state) { onRoomStateChange(state); });
        room->leaveListener = guard_.wrap([this] { closeRematch("the room closed"); });
        room->errorListener = guard_.wrap([this](std::string error) { closeRematch(error.c_str()); });
    }
    initUI();
    sound::setMusic(sound::Music::None);
    sound::play(ConfigUtil::isWin ? sound::Effect::Win : sound::Effect::Lose);
    runAction(engine::Sequence::create(
        {engine::DelayTime::create(2.0f), engine::CallFunc::create([this] { showHomeBtnAndAds(); })}));
    return true;
}

GameOver::~GameOver()
{
    // Left another way (the program ends): the room is not kept for nobody.
    if (rematchOpen)
        matchsession::leave();
}

void GameOver::initUI()
{
    const float cx = ConfigUtil::centerX;
    // The lose screen has its own picture: a cloudy sky and no confetti.
    scenekit::addBackground(this, ConfigUtil::isWin ? "bg-game-over.jpg" : "bg-game-over-lose.jpg");
    scenekit::addPicture(this, ConfigUtil::isWin ? "txt-win.png" : "txt-lose.png", {cx, 1102});
    const MatchSummary& match = lastMatchSummary();
    if (match.known)
        showResults(match);
}

void GameOver::showResults(const MatchSummary& match)
{
    const float cx = ConfigUtil::centerX;
    reasonLabel = scenekit::addLabel(this, matchEndText(match.end), 90, {cx, 1900});
    // One row per player in the sky above the result: icon, name, role at the end, result.
    float y = 1760;
    for (const MatchEntry& e : match.players) {
        // A picture that fails to load costs only the icon; the row's three labels are still
        // added.
        if (AnimalSprite* icon = AnimalSprite::create(e.animal, 2)) {
            if (e.helper) {
                icon->changeToLionHelper();
                icon->setScale(0.8f);
            } else {
                // The helper look is a different picture from the small icon, so each has its own
                // scale.
                icon->setScale(0.6f);
            }
            icon->setPosition(cx - 470, y);
            addChild(icon);
        }
        const std::string name = shortName(e.name) + (e.own ? " (you)" : "");
        engine::Label* row[3] = {scenekit::addLabel(this, name, 50, {cx - 220, y}),
                                 scenekit::addLabel(this, roleText(e), 50, {cx + 170, y}),
                                 scenekit::addLabel(this, e.won ? "Won" : "Lost", 50, {cx + 430, y})};
        for (engine::Label* l : row)
            if (l && e.own)
                l->setColor(engine::Color3B(176, 62, 30));
        // One entry per player in summary order, whether or not the icon loaded. The pointers are
        // not retained here.
        resultRows.push_back({row[0], row[1], row[2]});
        // Rows step down by 90: 1760, 1670, 1580 and so on.
        y -= 90;
    }
}

void GameOver::showHomeBtnAndAds()
{
    const float cx = ConfigUtil::centerX;
    // HOME alone in the middle; with a room to play again in, "Play again" beside it.
    const bool both = rematchOpen && !rematchAsked;
    scenekit::addButton(this, "btn-home3.png", {both ? cx - kButtonOffset : cx, 782},
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickHome(s, t); });
    if (both)
        playAgainButton =
            scenekit::addButton(this, "btn-play-again.png", {cx + kButtonOffset, 782},
                                [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickPlayAgain(s, t); });
    engine::Ads::show("gameover");
}

void GameOver::onClickPlayAgain(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type) || !rematchOpen || rematchAsked || !ConfigUtil::room)
        return;
    rematchAsked = true;
    ConfigUtil::room->send(std::map<std::string, float>{{protocol::client_key::kPlayAgain, 1.0f}});
    if (playAgainButton) {
        playAgainButton->removeFromParent();
        playAgainButton = nullptr;
    }
    rematchLabel = scenekit::addLabel(this, "Back to the room...", 60, {ConfigUtil::centerX + kButtonOffset, 782});
    onRoomStateChange(ConfigUtil::room->serializer->getState());
}

bool GameOver::backInWaitingRoom(const State* state) const
{
    Room<State>* room = ConfigUtil::room;
    if (!state || !state->players || !room || state->gameOver || state->startGame)
        return false;
    for (const auto& [key, p] : state->players->items)
        if (p && p->sessionId == room->sessionId && !p->disconnect)
            return true;
    return false;
}

void GameOver::onRoomStateChange(State* state)
{
    if (!rematchAsked || !rematchOpen || !backInWaitingRoom(state))
        return;
    rematchOpen = false;
    // The waiting room installs its own listeners on the room.
    matchsession::silence(ConfigUtil::room);
    scenekit::replaceFade(0.5f, GameRoom::createScene(), "waiting room");
}

void GameOver::closeRematch(const char* why)
{
    if (!rematchOpen)
        return;
    engine::log("no rematch: %s", why);
    rematchOpen = false;
    matchsession::silence(ConfigUtil::room);
    matchsession::leave();
    if (playAgainButton) {
        playAgainButton->removeFromParent();
        playAgainButton = nullptr;
    }
    if (rematchLabel)
        rematchLabel->setString(rematchAsked ? "The room has closed" : "");
}

void GameOver::setTouchEnabled(bool enabled)
{
    if (!enabled)
        return;
    scenekit::installOwnTouchListener(this);
}

bool GameOver::onTouchBegan(engine::Touch*, engine::Event*) { return true; }
void GameOver::onTouchMoved(engine::Touch*, engine::Event*) {}
void GameOver::onTouchEnded(engine::Touch*, engine::Event*) {}

void GameOver::onClickHome(engine::Ref*, engine::Widget::TouchEventType type)
{
    if (!scenekit::isTap(type))
        return;
    if (rematchOpen) {
        rematchOpen = false;
        matchsession::silence(ConfigUtil::room);
        matchsession::leave();
    }
    matchsession::openHome();
}
