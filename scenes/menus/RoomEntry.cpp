/*
 * Handles the room that a matchmaking or reconnect answer brings: take it into use, leave it, or
 * hand it on. ConfigUtil::room is the shared state, and comparing an answer with it tells a
 * repeated confirmation from a new room. A scene calls rejoin with its alive flag, and the answer
 * then ends in the error line, in leaveLateRoom or in onRejoined.
 */
#include "scenes/menus/RoomEntry.h"

#include "app/ConfigUtil.h"
#include "app/SceneKit.h"
#include "engine/core/Log.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/match/GameRoom.h"
#include "schema/State.h"

#include <iostream>
#include <map>

namespace roomentry {

void enterWaitingRoom(Room<State>* room, const std::string& playerName)
{
    if (!room)
        return;
    // Made current first, so that leaveLateRoom recognises a second answer for the same room and
    // keeps it.
    ConfigUtil::setRoom(room);
    room->send(std::map<std::string, std::string>{{"name", playerName.empty() ? kDefaultPlayerName : playerName}});
    scenekit::replaceFade(0.5f, GameRoom::createScene(), "waiting room");
}

void leaveLateRoom(Room<State>* room)
{
    // A repeated answer for the room already in use (a server that confirms the join
    // twice) must not leave it.
    if (!room || room == ConfigUtil::room)
        return;
    ConfigUtil::keepRoom(room);
    engine::log("room %s joined after its screen was left; leaving it", room->roomId.c_str());
    room->leave();
}

void reportJoinError(const std::string& error)
{
    std::cout << "JOIN ERROR! " << error << std::endl;
}

void rejoin(std::shared_ptr<const bool> alive, std::function<void(Room<State>* room)> onRejoined)
{
    // The old room supplies the room id, session id and seat token; with no current room there is
    // nothing to give back.
    Room<State>* old = ConfigUtil::room;
    if (!old)
        return;
    Client* client = ConfigUtil::newClient();
    engine::log("Connecting...%s %s", old->roomId.c_str(), old->sessionId.c_str());
    client->reconnect<State>(old->roomId, old->sessionId, old->seatToken,
                             [alive = std::move(alive), onRejoined = std::move(onRejoined)](std::string error,
                                                                                           Room<State>* room) {
                                 // Errors are handled first, before room is used. The current room
                                 // stays in place and onRejoined is not called.
                                 if (!error.empty()) {
                                     reportJoinError(error);
                                     return;
                                 }
                                 if (!*alive) {
                                     // The scene is gone: nobody uses this seat.
                                     leaveLateRoom(room);
                                     return;
                                 }
                                 if (room == ConfigUtil::room)
                                     return; // the same join confirmed twice: already shown
                                 onRejoined(room);
                             });
}

} // namespace roomentry
