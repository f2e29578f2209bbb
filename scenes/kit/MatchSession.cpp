#include "scenes/kit/MatchSession.h"

#include "engine/core/Log.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/TabStore.h"
#include "net/Room.h"
#include "protocol/ErrorCodes.h"
#include "protocol/RoomMessages.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/RejoinBackoff.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/kit/SceneNavigator.h"
#include "schema/State.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>

namespace matchsession {

namespace {

struct Session {
    MatchScene* scene = nullptr;
    bool rejoinPending = false; // a rejoin is under way or waits for its turn
    // After a drop: the series of rejoins, the caption over the scene, the next try.
    RejoinBackoff backoff;
    bool dropped = false;
    engine::Label* reconnecting = nullptr; // one reference
    engine::Scheduler::Id nextTry = 0;
    std::string lastError; // of the last failed try in this series
    std::set<const Room<State>*> left;    // rooms the game asked to leave
    std::set<const Room<State>*> watched; // rooms whose failures are reported
};

Session& session()
{
    static Session s;
    return s;
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether another try may succeed: no answer (the network is down or the server
// restarts), a failed socket, or "too many attempts, wait a moment". An answer that
// refuses (the room or seat is gone, the server is full) stands.
bool retryable(const std::string& error)
{
    for (const char* prefix : {"No response", "CONNECTION_FAILURE", "TIME_OUT", "UNKNOWN", "Error 429"})
        if (error.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void showReconnecting(bool shown)
{
    Session& s = session();
    if (s.reconnecting) {
        if (s.reconnecting->getParent())
            s.reconnecting->removeFromParent();
        s.reconnecting->release();
        s.reconnecting = nullptr;
    }
    if (!shown)
        return;
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene)
        return;
    // Over the scene, which stays as it was: the match goes on once the seat is back.
    if ((s.reconnecting = scenekit::addLabel(scene, kReconnecting, 90, {ConfigUtil::centerX, ConfigUtil::centerY})))
        s.reconnecting->retain();
}

void stopRetrying()
{
    Session& s = session();
    if (s.nextTry)
        engine::Director::getInstance()->getScheduler()->unschedule(s.nextTry);
    s.nextTry = 0;
    s.dropped = false;
    s.lastError.clear();
    s.backoff.reset();
    showReconnecting(false);
}

// The socket dropped, or a rejoin after a drop failed with `why`: the next try after
// the backoff, or, once the reconnect window is over, the notice with the reason.
void retryLater(const std::string& why)
{
    Session& s = session();
    const std::optional<double> delay = s.backoff.next(steadySeconds());
    if (!delay) {
        const std::string last = s.lastError;
        stopRetrying();
        showNotice(std::string(kConnectionLost) + ". " +
                   (last.empty() ? std::string("The connection kept dropping.") : playerText(last)));
        return;
    }
    s.dropped = true;
    s.rejoinPending = true;
    showReconnecting(true);
    engine::log("rejoin %d in %.1f s (%s)", s.backoff.attempts(), *delay, why.c_str());
    s.nextTry = engine::Director::getInstance()->getScheduler()->scheduleOnce(
        [] {
            Session& s = session();
            s.nextTry = 0;
            s.rejoinPending = false;
            rejoin();
        },
        static_cast<float>(*delay));
}

// A room error or a close the player did not ask for.
void onRoomFailed(Room<State>* room, const std::string& why)
{
    Session& s = session();
    if (room != ConfigUtil::room || s.left.count(room) || !s.scene)
        return; // an old room, an own leave, or no match on screen
    if (s.rejoinPending)
        return; // the rejoin under way decides
    if (room->seatTakenOver) {
        // Another device has this seat now: taking it back would only start a tug of war.
        showNotice(kSeatTakenOver);
        return;
    }
    if (room->protocolError) {
        // A rejoin would meet the same server, sending the same.
        showNotice(kServerUnreadable);
        return;
    }
    engine::log("the connection to room %s failed (%s); trying to rejoin", room->roomId.c_str(), why.c_str());
    retryLater(why);
}

// Writes "ROOM ERROR => " and the text; a text equal to the one before is counted
// instead, and the count is written before the next different text (or at every
// power of ten), so a room that fails the same way endlessly cannot flood the log.
void writeRoomError(const std::string& error)
{
    static std::string last;
    static std::uint64_t repeats = 0;
    if (error == last) {
        ++repeats;
        std::uint64_t n = repeats;
        while (n >= 10 && n % 10 == 0)
            n /= 10;
        if (repeats >= 10 && n == 1)
            engine::logWarning("ROOM ERROR => (the error before repeated %llu times so far)", static_cast<unsigned long long>(repeats));
        return;
    }
    if (repeats > 0)
        engine::logWarning("ROOM ERROR => (the error before repeated %llu times)", static_cast<unsigned long long>(repeats));
    last = error;
    repeats = 0;
    engine::logWarning("ROOM ERROR => %s", error.c_str());
}

void rememberSeat(const Room<State>* room)
{
    engine::TabStore::set(kSeatKey, nlohmann::json{{"roomId", room->roomId},
                                                   {"sessionId", room->sessionId},
                                                   {"seatToken", room->seatToken}}
                                        .dump());
}

void forgetSeat(const Room<State>* room)
{
    if (!room || room == ConfigUtil::room)
        engine::TabStore::remove(kSeatKey);
}

} // namespace

Client::Callback<State> answerFor(std::function<bool()> accepting, std::function<void(Room<State>*)> onJoined,
                                  std::function<void(const std::string&)> onFailed)
{
    return [accepting = std::move(accepting), onJoined = std::move(onJoined),
            onFailed = std::move(onFailed)](std::string error, Room<State>* room) {
        if (!error.empty()) {
            reportJoinError(error);
            if (onFailed && accepting())
                onFailed(error);
            return;
        }
        if (room && room == ConfigUtil::room)
            return; // the same join confirmed twice: already shown
        if (!accepting()) {
            leaveLateRoom(room);
            return;
        }
        onJoined(room);
    };
}

std::string playerText(const std::string& error)
{
    if (error.rfind("No response", 0) == 0)
        return "The game server cannot be reached. Check your connection and try again.";
    return "The game server could not seat you. Please try again.";
}

std::string joinByIdText(const std::string& error)
{
    if (error.rfind("No response", 0) == 0)
        return playerText(error);
    // The matchmaker's refusal codes (its answer's "code", quoted by the client).
    static const struct {
        protocol::ErrorCode code;
        const char* text;
    } kRefusals[] = {
        {protocol::kRoomNotFound, "There is no room with this ID. Check the ID your friend sent you."},
        {protocol::kRoomFull, "This room is full. Ask your friend to make a new room."},
        {protocol::kMatchStarted, "This room's match has already started. Try again when it is over."},
    };
    for (const auto& r : kRefusals)
        if (error.find("(code " + std::to_string(r.code) + ")") != std::string::npos)
            return r.text;
    return "Please enter correct private room ID";
}

void reportJoinError(const std::string& error) { engine::logWarning("JOIN ERROR! %s", error.c_str()); }

void leaveLateRoom(Room<State>* room)
{
    // A repeated answer for the room already in use must not leave it.
    if (!room || room == ConfigUtil::room)
        return;
    ConfigUtil::keepRoom(room);
    engine::log("room %s joined after its screen was left; leaving it", room->roomId.c_str());
    leave(room);
}

void enterWaitingRoom(Room<State>* room, const std::string& playerName)
{
    if (!room)
        return;
    ConfigUtil::setRoom(room);
    watch(room);
    rememberSeat(room);
    room->send(std::map<std::string, std::string>{{protocol::client_key::kName, playerName.empty() ? kDefaultPlayerName : playerName}});
    scenekit::replaceFade(0.5f, SceneNavigator::make(sceneNavigator().waitingRoom), "waiting room");
}

void attach(MatchScene* scene) { session().scene = scene; }

void detach(MatchScene* scene)
{
    if (session().scene == scene)
        session().scene = nullptr;
}

MatchScene* current() { return session().scene; }

void watch(Room<State>* room)
{
    if (!room || !session().watched.insert(room).second)
        return;
    room->errorListener = [room](std::string error) {
        writeRoomError(error);
        // A malformed message the room drops leaves the socket open: nothing to rejoin.
        if (room->endedInError())
            onRoomFailed(room, error);
    };
    room->leaveListener = [room]() {
        engine::log("LEFT ROOM");
        onRoomFailed(room, "the connection closed");
    };
}

bool serverWentDown(const std::string& joinError)
{
    // The client ends a server's own refusal with " (code N)".
    const std::size_t at = joinError.rfind(" (code ");
    if (at == std::string::npos || joinError.back() != ')')
        return false;
    const std::string digits = joinError.substr(at + 7, joinError.size() - at - 8);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int code = std::stoi(digits);
    return code == protocol::kOwnerUnreachable || code == protocol::kProxyNoNode || code == protocol::kProxyBrokenAnswer ||
           code == protocol::kProxyTimeout || code == protocol::kRoomNotFound;
}

void rejoin()
{
    Session& s = session();
    Room<State>* old = ConfigUtil::room;
    if (!old || !s.scene || s.rejoinPending)
        return;
    s.rejoinPending = true;
    Client* client = ConfigUtil::newClient();
    engine::log("Connecting...%s %s", old->roomId.c_str(), old->sessionId.c_str());
    client->reconnect<State>(old->roomId, old->sessionId, old->seatToken, [old](std::string error, Room<State>* room) {
        Session& s = session();
        if (room && room == ConfigUtil::room)
            return; // the same join confirmed twice
        s.rejoinPending = false;
        if (error.empty() && !room)
            error = "the server answered the rejoin without a room";
        if (!error.empty()) {
            reportJoinError(error);
            // Still in the match that was being rejoined: try again while the seat is
            // kept, or tell the player.
            if (s.scene && ConfigUtil::room == old && !s.left.count(old)) {
                const bool gone = serverWentDown(error);
                if (s.dropped && !gone && retryable(error)) {
                    s.lastError = error;
                    retryLater(error);
                    return;
                }
                stopRetrying();
                showNotice(gone ? kServerWentDown : kConnectionLost);
            }
            return;
        }
        showReconnecting(false);
        s.lastError.clear();
        s.backoff.joined(steadySeconds());
        if (!s.scene || ConfigUtil::room != old) {
            // The match is no longer on screen: nobody uses this seat.
            leaveLateRoom(room);
            return;
        }
        silence(old);
        ConfigUtil::setRoom(room);
        watch(room);
        rememberSeat(room);
        s.scene->adoptRoom(room);
    });
}

bool rejoinPending() { return session().rejoinPending; }

namespace {
// The remembered seat's room, session and token; false when there is none.
bool rememberedSeat(std::string& roomId, std::string& sessionId, std::string& token)
{
    const nlohmann::json seat = nlohmann::json::parse(engine::TabStore::get(kSeatKey), nullptr, false);
    if (!seat.is_object() || !seat.value("roomId", nlohmann::json()).is_string() ||
        !seat.value("sessionId", nlohmann::json()).is_string() || !seat.value("seatToken", nlohmann::json()).is_string())
        return false;
    roomId = seat["roomId"];
    sessionId = seat["sessionId"];
    token = seat["seatToken"];
    return !roomId.empty() && !sessionId.empty();
}
} // namespace

bool hasRememberedSeat()
{
    std::string roomId, sessionId, token;
    return rememberedSeat(roomId, sessionId, token);
}

bool resumeSeat()
{
    std::string roomId, sessionId, token;
    if (!rememberedSeat(roomId, sessionId, token))
        return false;
    Client* client = ConfigUtil::newClient();
    engine::log("Connecting...%s %s", roomId.c_str(), sessionId.c_str());
    client->reconnect<State>(roomId, sessionId, token, [](std::string error, Room<State>* room) {
        if (!error.empty()) {
            reportJoinError(error);
            engine::TabStore::remove(kSeatKey);
            return;
        }
        if (!room || room == ConfigUtil::room)
            return;
        if (ConfigUtil::room || session().scene) {
            leaveLateRoom(room); // the player went on to another room meanwhile
            return;
        }
        ConfigUtil::setRoom(room);
        watch(room);
        rememberSeat(room);
        scenekit::replaceFade(0.3f, SceneNavigator::make(sceneNavigator().waitingRoom), "waiting room");
    });
    return true;
}

void leave(Room<State>* room)
{
    if (!room)
        room = ConfigUtil::room;
    if (!room || !session().left.insert(room).second)
        return;
    forgetSeat(room);
    room->leave();
}

bool leaveAsked(const Room<State>* room) { return session().left.count(room) != 0; }

void silence(Room<State>* room)
{
    if (!room)
        return;
    session().watched.erase(room);
    room->messageListener = nullptr;
    room->stateChangeListener = nullptr;
    room->errorListener = nullptr;
    room->leaveListener = nullptr;
    State* state = room->serializer ? room->serializer->getState() : nullptr;
    if (!state)
        return;
    if (state->players) {
        state->players->onAdd = nullptr;
        state->players->onRemove = nullptr;
        state->players->onChange = nullptr;
        for (auto& entry : state->players->items)
            if (entry.second)
                entry.second->onChange = nullptr;
    }
    if (state->mushrooms) {
        state->mushrooms->onAdd = nullptr;
        state->mushrooms->onRemove = nullptr;
        state->mushrooms->onChange = nullptr;
        for (auto& entry : state->mushrooms->items)
            if (entry.second)
                entry.second->onChange = nullptr;
    }
}

void showNotice(const std::string& text)
{
    Session& s = session();
    stopRetrying();
    if (Room<State>* room = ConfigUtil::room) {
        silence(room);
        leave(room);
    }
    s.scene = nullptr;
    engine::log("match ended for this player: %s", text.c_str());
    engine::messageBox(text, "", [] { openHome(); }, ConfigUtil::getImagePath("btn-home3.png"));
}

void openHome() { scenekit::replaceAllFade(0.5f, SceneNavigator::make(sceneNavigator().home), "home"); }

void pushSettings() { scenekit::pushMoveIn(0.1f, SceneNavigator::make(sceneNavigator().settings), "settings"); }

void forget(const Room<State>* room)
{
    session().left.erase(room);
    session().watched.erase(room);
}

void reset()
{
    Session& s = session();
    s.scene = nullptr;
    stopRetrying();
    s.rejoinPending = false;
    s.left.clear();
    s.watched.clear();
}

} // namespace matchsession
