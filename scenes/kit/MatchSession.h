// MatchSession: the player's seat in a room, from the matchmaking answer to the end of
// the match, in one place for the menus, the waiting room and the game scene.
//
// - answerFor() is the one handling of a matchmaking answer started from a screen
//   (create, public join, private join): an error is logged ("JOIN ERROR! ...") and
//   handed to the screen while it still accepts answers; a room that arrives after
//   its screen stopped accepting is left at once (no ghost seat); the room already in
//   use confirmed a second time is ignored; otherwise the screen gets the room.
// - enterWaitingRoom() makes a joined room current, sends the name ("Player" for an
//   empty field) and opens the waiting room.
// - The match scene: the waiting room and the game scene register themselves
//   (attach/detach) while they show the current room. A rejoin's room goes to
//   whichever is registered when the answer arrives, so a scene switch while the
//   answer is on its way (the owner started during a background) loses nothing.
// - rejoin() asks for the current room's seat once more (return to the foreground,
//   lost connection); one rejoin runs at a time. The room it gets replaces the old
//   one, whose listeners are cleared.
// - watch() reports a room's error or a close that the player did not ask for: the
//   scene stays, "Reconnecting..." shows over it, and rejoins are tried with backoff
//   (RejoinBackoff: 0.5, 1, 2, 4 s ...) while the server keeps the seat; a refusal
//   (the seat or room is gone) or the end of that window shows the connection-lost
//   notice with the reason, or kServerWentDown when the answer says the room's server
//   is gone (serverWentDown). A seat taken over
//   by a reconnect from elsewhere is not taken back: its notice is shown at once; nor
//   is a room that closed itself over messages it cannot read (kServerUnreadable).
//   "ROOM ERROR => " lines that repeat the line before are counted, not written again.
// - The seat of the current room is remembered for this tab (TabStore: a browser's
//   sessionStorage, never a URL) from the waiting room on and forgotten when the
//   game leaves the room; resumeSeat() at launch (a reloaded page) takes it back
//   within the server's reconnect window and opens the waiting room, which goes on
//   to the match when it runs.
// - leave() is the one way the game leaves a room: at most one LEAVE_ROOM per room.
// - showNotice() is the notice that ends the match for this player (a modal message
//   box drawn by the game with a button to the home menu). The lost connection uses
//   it with kConnectionLost; any other reason to drop the player out of the match
//   (for example the seat taken over from elsewhere) can use it with its own text.
//
// The failure checks and texts are in SessionErrors.cpp, the tab's seat in
// SeatMemory. Main thread only.
#pragma once

#include "net/Client.h"

#include <functional>
#include <string>

class State;
template <class T>
class Room;

// A scene that shows the current room (the waiting room, the game scene).
class MatchScene {
public:
    virtual ~MatchScene() = default;
    // `room` (a rejoin of the same seat) replaces the room this scene showed: drop
    // what was drawn from the old room and show `room` from its state.
    virtual void adoptRoom(Room<State>* room) = 0;
};

namespace matchsession {

// True when a rejoin's error text carries a code that means the room's server is
// gone: its owner does not answer (5031), the proxy has no server for it (5042 to
// 5044), or no server holds the room any more (4212).
bool serverWentDown(const std::string& joinError);

constexpr const char* kConnectionLost = "Connection to the game was lost";
// The rejoin was answered, and the answer says the room's server is gone.
constexpr const char* kServerWentDown = "The game server went down; your match was lost";
constexpr const char* kReconnecting = "Reconnecting...";
constexpr const char* kSeatTakenOver = "This seat was taken over from another device";
constexpr const char* kServerUnreadable = "The game server sent data this game cannot read; the match was closed";
// The name a player who left the name field empty joins with.
inline constexpr const char* kDefaultPlayerName = "Player";

// The answer handler for one matchmaking request started by a screen. `accepting`
// says whether the screen still takes an answer (alive and not being left);
// `onFailed` (optional) gets the technical error text after it was logged.
Client::Callback<State> answerFor(std::function<bool()> accepting, std::function<void(Room<State>*)> onJoined,
                                  std::function<void(const std::string& error)> onFailed = {});

// The words a player is shown for a failed create or join (the technical text goes
// to the log).
std::string playerText(const std::string& error);

// The words for a refused or failed join by id: its own message for an unknown id, a
// full room and a match already started; an unreachable server as playerText.
std::string joinByIdText(const std::string& error);

void reportJoinError(const std::string& error);
void leaveLateRoom(Room<State>* room);
void enterWaitingRoom(Room<State>* room, const std::string& playerName);

// The registered match scene (null when none).
void attach(MatchScene* scene);
void detach(MatchScene* scene);
MatchScene* current();

// Installs the room's error and close listeners (see above). Idempotent.
void watch(Room<State>* room);
// Asks for the current room's seat again unless a rejoin is already running. Nothing
// happens without a current room or a registered match scene.
void rejoin();
bool rejoinPending();

// The tab's remembered seat: asked for again when there is one (true), its room
// opened on success; a failure is logged and forgets it.
bool resumeSeat();
bool hasRememberedSeat();
// TabStore's key of the remembered seat.
inline constexpr const char* kSeatKey = "burrowrun-seat";

// Leaves `room` (the current room when null) unless the game already left it.
void leave(Room<State>* room = nullptr);
bool leaveAsked(const Room<State>* room);

// Clears every listener of a room the game no longer shows (and of its state's
// collections and records), so nothing of it reaches a scene any more.
void silence(Room<State>* room);

// Ends the match for this player with a notice: the current room is silenced and
// left, the match scene unregistered, and a message box with `text` and a button to
// the home menu is shown over the running scene.
void showNotice(const std::string& text);

// Scene switches the match scenes use without including the menus.
void openHome();
void pushSettings();

// Forgets what the session knows of a room about to be freed (ConfigUtil).
void forget(const Room<State>* room);

// Forgets the session's bookkeeping (ConfigUtil::releaseSession).
void reset();

} // namespace matchsession
