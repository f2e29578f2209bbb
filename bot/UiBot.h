// UiBot: a player that plays BurrowRun by itself through the user interface.
//
// Each frame it looks at the running scene (its class name and the nodes it shows)
// and at the room state a player's screen reflects, and injects touches and typed
// text through the Director exactly as a finger and a keyboard would: it never calls
// a scene's handlers or the room object. Home → create or join screen (name typed,
// private box ticked, room id typed) → waiting room (the owner taps start once someone
// joined, or alone after a while so the server's bots fill in) → game scene (a held
// finger dragged toward the chosen direction; the pill button tapped when shown) →
// game over (the home button once it appears) → home again, then quits after the
// configured number of matches.
//
// It prints one line per event a watcher cares about, each starting with "BOT <name>: ":
// "scene X", "room ROOMID", "seat N", "clock MM:SS", "caught NAME", "result win|lose",
// "gone NAME", "message box: TEXT", "done", "gave up: ...". A message box on screen is
// closed with its button; after the lost-connection notice it goes home through the
// notice's button ("scene Home") and gives up there. When the match clock stands still
// for a few seconds it gives up too. With a screenshot directory it writes one PNG per scene.
//
// Used by the burrowrun program (--bot) through BotMode's attach(). Main thread only: it runs
// as a Director scheduler callback, inside the frame.
#pragma once

#include "bot/BotOptions.h"
#include "bot/Steering.h"
#include "engine/ui/Types.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {
class Director;
class Scene;
} // namespace engine

class State;
class Player;

namespace burrow::bot {

class UiBot {
public:
    UiBot(BotOptions options, engine::Director& director);

    // One frame: dt seconds of game time have passed.
    void frame(float dt);

    bool finished() const { return finished_; }
    bool failed() const { return failed_; }
    int matchesPlayed() const { return matchesPlayed_; }

private:
    using Step = std::function<void()>;

    void onSceneChanged(const std::string& name);
    void actHome(engine::Scene* scene);
    void actJoinGame(engine::Scene* scene);
    void actNewGame(engine::Scene* scene);
    void actGameRoom(engine::Scene* scene);
    void actGame(engine::Scene* scene);
    void actGameOver(engine::Scene* scene);
    void actOther(engine::Scene* scene);

    void watchState(State* state);
    Player* ownPlayer(State* state) const;
    void steer(State* state, Player* self);
    void releaseFinger();

    void tap(engine::Vec2 at, int finger = 0);
    void fillField(engine::Scene* scene, std::size_t index, const std::string& text);
    void later(Step step) { steps_.push_back(std::move(step)); }
    bool due(double interval) const { return sceneTime_ - actedAt_ >= interval; }
    void acted() { actedAt_ = sceneTime_; }
    void say(const std::string& line) const;
    void screenshot();
    void finish(bool ok, const std::string& why);

    BotOptions options_;
    engine::Director& director_;
    std::deque<Step> steps_;
    double time_ = 0;
    std::string scene_;
    double sceneTime_ = 0;
    double actedAt_ = -1e9;
    bool shotTaken_ = false;
    int shotCount_ = 0;
    int matchesPlayed_ = 0;
    bool finished_ = false;
    bool failed_ = false;

    // waiting room
    bool roomAnnounced_ = false;
    int shownSeat_ = -1;
    const void* seatRoom_ = nullptr; // the room the seat was last reported for
    const Player* seatPlayer_ = nullptr;
    int privateTries_ = 0;
    double othersSince_ = -1; // scene time since when someone else is in the room
    std::size_t boxesSeen_ = 0;
    // game scene
    bool fingerDown_ = false;
    engine::Vec2 fingerAnchor_;
    Heading heading_;
    double steeredAt_ = -1e9;
    double headingSince_ = 0;
    double pressedAt_ = 0;
    int jitter_ = 1;
    Point lastPos_;
    double lastMovedAt_ = 0;
    std::map<int, double> blockedUntil_; // heading code → scene time
    int shownClock_ = -1;
    double clockSince_ = 0;                      // scene time the clock last changed
    const void* watchedRoom_ = nullptr;          // the room whose state is being watched
    std::map<std::string, std::string> playing_; // player key → name, still in the match
    std::map<std::string, bool> caught_;         // player key → lion helper seen
    bool resultSaid_ = false;
    bool connectionLost_ = false; // the lost-connection notice was shown
};

} // namespace burrow::bot
