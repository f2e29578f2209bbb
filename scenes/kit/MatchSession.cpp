#include "scenes/kit/MatchSession.h"

#include "engine/core/Log.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/TabStore.h"
#include "net/Room.h"
#include "protocol/RoomMessages.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/RejoinBackoff.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/kit/SceneNavigator.h"
#include "scenes/kit/SeatMemory.h"
#include "scenes/kit/SessionErrors.h"
#include "schema/State.h"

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
    std::string lastError;                // of the last failed try in this series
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
    seat::remember(room);
    room->send(std::map<std::string, std::string>{
        {protocol::client_key::kName, playerName.empty() ? kDefaultPlayerName : playerName}});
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
        seat::remember(room);
        s.scene->adoptRoom(room);
    });
}

bool rejoinPending() { return session().rejoinPending; }

bool hasRememberedSeat()
{
    std::string roomId, sessionId, token;
    return seat::recall(roomId, sessionId, token);
}

bool resumeSeat()
{
    std::string roomId, sessionId, token;
    if (!seat::recall(roomId, sessionId, token))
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
        seat::remember(room);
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
    seat::forget(room);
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
    engine::messageBox(
        text, "", [] { openHome(); }, ConfigUtil::getImagePath("btn-home3.png"));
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
