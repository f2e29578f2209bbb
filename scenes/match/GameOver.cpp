#include "scenes/match/GameOver.h"

#include "app/ConfigUtil.h"
#include "app/GameSound.h"
#include "app/MatchSession.h"
#include "app/SceneKit.h"
#include "engine/ui/Action.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Utf8.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/MatchSummary.h"

namespace {

// Names longer than this are cut so the three columns stay apart.
constexpr std::size_t kNameChars = 12;

std::string shortName(const std::string& name)
{
    if (engine::utf8::length(name) <= kNameChars)
        return name;
    return engine::utf8::prefix(name, kNameChars - 1) + "...";
}

} // namespace

GameOver* GameOver::createScene()
{
    return engine::createAutoreleased<GameOver>();
}

bool GameOver::init()
{
    if (!Scene::init())
        return false;
    initUI();
    sound::setMusic(sound::Music::None);
    sound::play(ConfigUtil::isWin ? sound::Effect::Win : sound::Effect::Lose);
    runAction(engine::Sequence::create(
        {engine::DelayTime::create(2.0f), engine::CallFunc::create([this] { showHomeBtnAndAds(); })}));
    return true;
}

void GameOver::initUI()
{
    const float cx = ConfigUtil::centerX;
    // The lose screen has its own picture: a cloudy sky and no confetti.
    scenekit::addPicture(this, ConfigUtil::isWin ? "bg-game-over.jpg" : "bg-game-over-lose.jpg", {cx, ConfigUtil::centerY});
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
        if (AnimalSprite* icon = AnimalSprite::create(e.animal, 2)) {
            if (e.helper) {
                icon->changeToLionHelper();
                icon->setScale(0.8f);
            } else {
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
        resultRows.push_back({row[0], row[1], row[2]});
        y -= 90;
    }
}

void GameOver::showHomeBtnAndAds()
{
    scenekit::addButton(this, "btn-home3.png", {ConfigUtil::centerX, 782},
                        [this](engine::Ref* s, engine::Widget::TouchEventType t) { onClickHome(s, t); });
    engine::Ads::show("gameover");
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
    matchsession::openHome();
}
