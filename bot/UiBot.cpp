#include "bot/UiBot.h"
#include "protocol/GameValues.h"

#include "bot/SceneReader.h"
#include "engine/ui/Director.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Scheduler.h"
#include "engine/ui/TextField.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"
#include "schema/Player.h"
#include "schema/State.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace burrow::bot {

namespace {

// Where the steering finger rests: clear of every button of the game scene.
const engine::Vec2 kFingerAnchor(720, 1250);
// How far the finger is dragged from its anchor: beyond both drag thresholds.
constexpr float kDragReach = 160;
// Times here are in seconds. This is the gap between two steering decisions.
constexpr double kSteerInterval = 0.15;
constexpr double kRepressInterval = 3.0;
// A heading that has not moved the animal for kStuckSeconds is then avoided for kBlockedSeconds.
constexpr double kStuckSeconds = 0.6;
constexpr double kBlockedSeconds = 1.5;
constexpr int kMaxPrivateTries = 3;
// Seconds between the first other player being seen in the room and the owner's start.
constexpr double kCompanyWait = 1.5;
constexpr double kStallSeconds = 6;

// Packs a heading into 0 to 8 as a map key: (1, -1) gives 2 * 3 + 0 = 6. steer undoes it with code
// / 3 - 1 and code % 3 - 1, so the two must change together.
int headingCode(Heading h) { return (h.x + 1) * 3 + (h.y + 1); }

bool isHunter(const Player* p) { return static_cast<int>(p->cha) == protocol::kLionCharacter || p->isLionHelper; }

std::string clockText(int seconds)
{
    char text[16];
    // Wraps into one hour, negatives included: 75 shows as 01:15, 3600 as 00:00 and -1 as 59:59.
    const int r = ((seconds % 3600) + 3600) % 3600;
    std::snprintf(text, sizeof text, "%02d:%02d", r / 60, r % 60);
    return text;
}

} // namespace

UiBot::UiBot(BotOptions options, engine::Director& director) : options_(std::move(options)), director_(director) {}

void UiBot::say(const std::string& line) const { std::cout << "BOT " << options_.name << ": " << line << std::endl; }

void UiBot::finish(bool ok, const std::string& why)
{
    // The first outcome stands; later calls change nothing.
    if (finished_)
        return;
    finished_ = true;
    failed_ = !ok;
    releaseFinger();
    steps_.clear();
    say(ok ? "done" : "gave up: " + why);
    director_.end();
}

void UiBot::frame(float dt)
{
    if (finished_)
        return;
    time_ += dt;
    if (options_.timeoutSeconds > 0 && time_ > options_.timeoutSeconds) {
        finish(false, "still in " + (scene_.empty() ? std::string("no scene") : scene_) + " after " +
                          std::to_string(static_cast<int>(options_.timeoutSeconds)) + " s");
        return;
    }

    engine::Scene* scene = director_.getRunningScene();
    const std::string name = director_.getRunningSceneName();
    if (!scene || name.rfind("Transition", 0) == 0) {
        // Touches are dropped during a transition; a held finger is let go.
        releaseFinger();
        steps_.clear();
        return;
    }
    if (name != scene_)
        onSceneChanged(name);
    sceneTime_ += dt;

    if (!options_.shotsDir.empty() && !shotTaken_) {
        // A moment after the scene appears (the game scene a little longer, so the
        // animals have moved; the game over once its home button is up).
        const double at = scene_ == "HelloWorld" ? 3.0 : scene_ == "GameOver" ? 2.3 : 0.3;
        if (sceneTime_ >= at)
            screenshot();
        else if (scene_ != "HelloWorld")
            return; // the picture first, then the bot's own touches
    }

    if (!steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return;
    }

    // Every box shown is reported; one on screen is closed with its button, as a player
    // would, before anything else.
    const auto& boxes = engine::messageBoxHistory();
    for (; boxesSeen_ < boxes.size(); ++boxesSeen_) {
        say("message box: " + boxes[boxesSeen_].text);
        if (boxes[boxesSeen_].text.rfind(matchsession::kConnectionLost, 0) == 0) // with or without its reason
            connectionLost_ = true;
    }
    if (engine::Node* box = engine::shownMessageBox()) {
        releaseFinger();
        if (due(0.5))
            if (auto at = findAnyButton(box)) {
                tap(*at);
                acted();
            }
        return;
    }

    if (scene_ == "Home")
        actHome(scene);
    else if (scene_ == "JoinGame")
        actJoinGame(scene);
    else if (scene_ == "NewGame")
        actNewGame(scene);
    else if (scene_ == "GameRoom")
        actGameRoom(scene);
    else if (scene_ == "HelloWorld")
        actGame(scene);
    else if (scene_ == "GameOver")
        actGameOver(scene);
    else
        actOther(scene);
}

void UiBot::onSceneChanged(const std::string& name)
{
    // A match counts as played on the way from GameOver to Home. This must be read before scene_
    // is overwritten.
    if (scene_ == "GameOver" && name == "Home")
        ++matchesPlayed_;
    releaseFinger();
    steps_.clear();
    scene_ = name;
    sceneTime_ = 0;
    // A time far in the past, so an action in the last scene does not count as a recent one in
    // this scene.
    actedAt_ = -1e9;
    shotTaken_ = false;
    roomAnnounced_ = false;
    shownSeat_ = -1;
    // -1 stands for nobody else in the room; actGameRoom puts the arrival time here.
    othersSince_ = -1;
    heading_ = {};
    blockedUntil_.clear();
    shownClock_ = -1;
    clockSince_ = 0;
    playing_.clear();
    resultSaid_ = false;
    seatPlayer_ = nullptr;
    seatRoom_ = nullptr;
    say("scene " + name);
}

void UiBot::screenshot()
{
    // Set before saving, so a failed picture is reported once and not tried again every frame.
    shotTaken_ = true;
    std::error_code ec;
    std::filesystem::create_directories(options_.shotsDir, ec);
    char number[16];
    // The counter runs across scenes, so files sort in the order they were taken: a first picture
    // in Home is Bot-01-Home.png.
    std::snprintf(number, sizeof number, "-%02d-", ++shotCount_);
    const std::string file = options_.name + number + scene_ + ".png";
    const std::string path = (std::filesystem::path(options_.shotsDir) / file).string();
    if (director_.saveScreenshot(path))
        say("screenshot " + path);
    else
        say("screenshot failed: " + path);
}

// ---- input ---------------------------------------------------------------------------

void UiBot::tap(engine::Vec2 at, int finger)
{
    // Press and release are separate steps, and the position is copied because they run after this
    // call has returned.
    later([this, at, finger] { director_.touchDown(at, finger); });
    later([this, at, finger] { director_.touchUp(at, finger); });
}

void UiBot::fillField(engine::Scene* scene, std::size_t index, const std::string& text)
{
    const auto fields = findTextFields(scene);
    if (index >= fields.size())
        return;
    tap(worldCentre(fields[index]));
    // The tap opened the field's keyboard: clear what it holds, then type.
    later([this, text] {
        for (int i = 0; i < 64 && director_.keyBackspace(); ++i) {}
        director_.insertText(text);
    });
}

void UiBot::releaseFinger()
{
    // The flag makes repeated calls harmless: one cancel is sent per press.
    if (fingerDown_) {
        director_.touchCancel(0);
        fingerDown_ = false;
    }
}

// ---- menus ---------------------------------------------------------------------------

void UiBot::actHome(engine::Scene* scene)
{
    // Comes before the match count, so a lost connection ends as a failure even when enough
    // matches were played.
    if (connectionLost_) {
        // Home through the notice: the server is gone, there is no match to play.
        finish(false, "the connection to the game was lost");
        return;
    }
    // With matches at 0 this never ends the bot; it goes on to the next match.
    if (options_.matches > 0 && matchesPlayed_ >= options_.matches) {
        finish(true, "");
        return;
    }
    if (sceneTime_ < 0.5 || !due(4))
        return;
    const bool create = options_.join == JoinMode::Create || options_.join == JoinMode::CreatePrivate;
    if (auto at = findButton(scene, create ? "btn-create-room.png" : "btn-join-game.png")) {
        tap(*at);
        acted();
    }
}

void UiBot::actJoinGame(engine::Scene* scene)
{
    if (sceneTime_ < 0.5 || !due(6))
        return;
    if (options_.join == JoinMode::Private) {
        const auto join = findButton(scene, "btn-join.png");
        if (!join)
            return;
        // The count is never reset, so it covers returns to this scene too. After three tries, the
        // next turn with the join button showing gives up.
        if (privateTries_ >= kMaxPrivateTries) {
            finish(false, "private room " + options_.roomId + " could not be joined");
            return;
        }
        ++privateTries_;
        fillField(scene, 0, options_.name);
        fillField(scene, 1, options_.roomId);
        // Queued last, so it runs after both fields are filled. With both found, that is 3 + 3 + 2
        // = 8 steps, spread over at least eight frames.
        tap(*join);
    } else {
        const auto join = findButton(scene, "btn-join-public-room.png");
        if (!join)
            return;
        fillField(scene, 0, options_.name);
        tap(*join);
    }
    acted();
}

void UiBot::actNewGame(engine::Scene* scene)
{
    if (sceneTime_ < 0.5 || !due(6))
        return;
    const auto create = findButton(scene, "btn-create.png");
    if (!create)
        return;
    fillField(scene, 0, options_.name);
    if (auto* toggle = findToggle(scene)) {
        const bool wantPrivate = options_.join == JoinMode::CreatePrivate;
        // Index 1 is the private setting. The toggle is tapped only when it differs from the wish,
        // as a tap on a correct one would flip it away.
        if ((toggle->getSelectedIndex() == 1) != wantPrivate)
            tap(worldCentre(toggle));
    }
    tap(*create);
    acted();
}

void UiBot::actOther(engine::Scene* scene)
{
    // Settings or the how-to-play pages: back to where the match is.
    if (sceneTime_ < 0.5 || !due(2))
        return;
    // The order is a preference: the back button is tried before the home ones.
    for (const char* image : {"btn-back.png", "btn-home.png", "btn-home2.png", "btn-home3.png"})
        if (auto at = findButton(scene, image)) {
            tap(*at);
            acted();
            return;
        }
}

// ---- the match -------------------------------------------------------------------------

Player* UiBot::ownPlayer(State* state) const
{
    if (!state || !state->players || !ConfigUtil::room)
        return nullptr;
    // The own player is the one with the room's session id. Null means it is not in the state,
    // which callers must expect.
    for (auto& [key, player] : state->players->items)
        if (player && player->sessionId == ConfigUtil::room->sessionId)
            return player;
    return nullptr;
}

void UiBot::actGameRoom(engine::Scene* scene)
{
    State* state = ConfigUtil::room ? ConfigUtil::room->serializer->getState() : nullptr;
    if (!roomAnnounced_)
        if (auto text = findLabelText(scene, "ROOM ID: ")) {
            // 9 is the length of "ROOM ID: ", leaving just the id.
            say("room " + text->substr(9));
            roomAnnounced_ = true;
        }
    Player* self = ownPlayer(state);
    // Announced again when the seat number changes or the room object is a different one.
    if (self && (static_cast<int>(self->idx) != shownSeat_ || ConfigUtil::room != seatRoom_)) {
        shownSeat_ = static_cast<int>(self->idx);
        seatRoom_ = ConfigUtil::room;
        say("seat " + std::to_string(shownSeat_));
    }

    const auto start = findButton(scene, "btn-start-now.png");
    // Without a start button in view the bot just waits in the room.
    if (!start || !due(2.5) || !state || !state->players)
        return;
    int others = 0;
    // Counts the other connected players with a non-zero cha.
    for (auto& [key, p] : state->players->items)
        if (p && p != self && p->cha != 0 && !p->disconnect)
            ++others;
    // The time is set when the first other player is seen and not moved by later arrivals. It is
    // cleared when the room empties, so the next arrival starts a new wait.
    if (others == 0)
        othersSince_ = -1;
    else if (othersSince_ < 0)
        othersSince_ = sceneTime_;
    // Someone joined a moment ago (time for them to see the room), or nobody came.
    const bool company = others + 1 >= options_.players && sceneTime_ - othersSince_ >= kCompanyWait;
    // With players at 2, one other player present for 1.5 s is enough. With players at 3 and one
    // other in the room neither condition holds, so the bot keeps waiting; aloneSeconds applies
    // only to an empty room.
    if (company || (others == 0 && sceneTime_ >= options_.aloneSeconds)) {
        say(others ? "start with " + std::to_string(others + 1) + " players" : "start alone");
        tap(*start);
        acted();
    }
}

// Logs clock, catches and departures by comparing the state with what the last call saw. It also
// keeps clockSince_, which actGame uses to spot a stalled match. The caller must have checked
// state and its players for null.
void UiBot::watchState(State* state)
{
    if (ConfigUtil::room != watchedRoom_) {
        // A rejoin: the new room's state starts empty and fills in; nobody left.
        watchedRoom_ = ConfigUtil::room;
        // Without this, everyone not yet filled in would be logged as gone. caught_ is kept, so
        // known catches are not logged twice.
        playing_.clear();
        shownClock_ = -1;
        clockSince_ = sceneTime_;
    }
    if (state->players->items.empty())
        return; // no state from the server yet
    const int clock = static_cast<int>(state->countdownTime);
    // clockSince_ moves on every change, while the log gets only multiples of five and values of 3
    // or less.
    if (clock != shownClock_) {
        shownClock_ = clock;
        clockSince_ = sceneTime_;
        if (clock % 5 == 0 || clock <= 3)
            say("clock " + clockText(clock));
    }
    std::map<std::string, std::string> present;
    for (auto& [key, p] : state->players->items) {
        if (!p)
            continue;
        // A disconnected player is left out, so it is reported as gone below even while its entry
        // remains in the state.
        if (!p->disconnect && p->cha != 0)
            present[key] = p->name;
        if (p->isLionHelper && !caught_[key]) {
            caught_[key] = true;
            say("caught " + p->name);
        }
    }
    for (const auto& [key, name] : playing_)
        if (!present.count(key))
            say("gone " + name);
    playing_ = std::move(present);
}

void UiBot::actGame(engine::Scene* scene)
{
    State* state = ConfigUtil::room ? ConfigUtil::room->serializer->getState() : nullptr;
    if (!state || !state->players)
        return;
    watchState(state);
    Player* self = ownPlayer(state);
    if (!self)
        return;
    // The room as well: a rejoined room's player may sit where a freed one was.
    if (self != seatPlayer_ || ConfigUtil::room != seatRoom_) {
        seatPlayer_ = self;
        seatRoom_ = ConfigUtil::room;
        say("seat " + std::to_string(static_cast<int>(self->idx)) + (isHunter(self) ? " (hunter)" : " (prey)"));
    }
    if (state->gameOver)
        return;
    if (matchsession::rejoinPending())
        clockSince_ = sceneTime_; // reconnecting: the clock waits with the match
    if (sceneTime_ - clockSince_ > kStallSeconds) {
        // The match clock has stood still although the socket seems alive: the bot
        // stops here, cleanly.
        finish(false, "the match clock stopped for " + std::to_string(static_cast<int>(kStallSeconds)) + " s");
        return;
    }

    if (auto pill = findButton(scene, "btn-pill.png"); pill && due(1.0)) {
        // A second finger, so the steering finger stays down.
        tap(*pill, 1);
        acted();
        return;
    }
    if (sceneTime_ - steeredAt_ >= kSteerInterval)
        steer(state, self);
}

void UiBot::steer(State* state, Player* self)
{
    steeredAt_ = sceneTime_;
    const Point pos{self->x, self->y};
    if (std::hypot(pos.x - lastPos_.x, pos.y - lastPos_.y) > 4) {
        lastPos_ = pos;
        lastMovedAt_ = sceneTime_;
    } else if (!heading_.none() && sceneTime_ - lastMovedAt_ > kStuckSeconds &&
               sceneTime_ - headingSince_ > kStuckSeconds) {
        // Not moving although steering: that way is closed for now.
        blockedUntil_[headingCode(heading_)] = sceneTime_ + kBlockedSeconds;
        lastMovedAt_ = sceneTime_;
    }

    SteeringInput in;
    in.self = pos;
    in.hunter = isHunter(self);
    in.diagonal = state->mapType != 0;
    in.current = heading_;
    for (auto& [key, p] : state->players->items) {
        if (!p || p == self || p->disconnect || p->cha == 0)
            continue;
        (isHunter(p) ? in.hunters : in.prey).push_back({p->x, p->y});
    }
    for (const auto& [code, until] : blockedUntil_)
        if (until > sceneTime_)
            in.blocked.push_back({code / 3 - 1, code % 3 - 1});
    const Heading h = chooseHeading(in);
    if (!(h == heading_)) {
        heading_ = h;
        headingSince_ = sceneTime_;
    }

    // The scene measures every drag from where the finger went down, so a finger held
    // at the anchor and slid toward the heading steers; it is pressed again now and
    // then in case the scene was rebuilt under it.
    if (fingerDown_ && sceneTime_ - pressedAt_ >= kRepressInterval)
        releaseFinger();
    if (!fingerDown_) {
        director_.touchDown(kFingerAnchor, 0);
        fingerDown_ = true;
        pressedAt_ = sceneTime_;
        return;
    }
    jitter_ = -jitter_; // each move event a fresh point, well inside the other axis' threshold
    director_.touchMove(engine::Vec2(kFingerAnchor.x + h.x * kDragReach + static_cast<float>(jitter_),
                                     kFingerAnchor.y + h.y * kDragReach),
                        0);
}

void UiBot::actGameOver(engine::Scene* scene)
{
    // Tried again each time until one of the two pictures shows, then said once.
    if (!resultSaid_) {
        if (showsPicture(scene, "txt-win.png"))
            say("result win"), resultSaid_ = true;
        else if (showsPicture(scene, "txt-lose.png"))
            say("result lose"), resultSaid_ = true;
    }
    if (!shotTaken_ && !options_.shotsDir.empty())
        return; // the picture of this scene first
    if (auto home = findButton(scene, "btn-home3.png"); home && due(2)) {
        tap(*home);
        acted();
    }
}

} // namespace burrow::bot
