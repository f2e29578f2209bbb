// RoomEntry: what the create-room and join-room screens do with a matchmaking answer.
//
// enterWaitingRoom: the joined-room steps (the room becomes the current room, the
// player's name goes to the server, the waiting room opens). leaveLateRoom: a room that
// was joined after its screen had been left (back button, or an earlier answer already
// opened the waiting room) is left at once, so the server keeps no ghost seat; nothing
// opens. reportJoinError writes the "JOIN ERROR! " line. Main thread only.
#pragma once

#include <string>

class State;
template <class T> class Room;

namespace roomentry {

void enterWaitingRoom(Room<State>* room, const std::string& playerName);
void leaveLateRoom(Room<State>* room);
void reportJoinError(const std::string& error);

} // namespace roomentry
