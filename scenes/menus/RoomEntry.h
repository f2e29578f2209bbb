// RoomEntry: what the create-room and join-room screens do with a matchmaking answer.
//
// enterWaitingRoom: the joined-room steps (the room becomes the current room, the
// player's name goes to the server, "Player" for an empty field, the waiting room
// opens). leaveLateRoom: a room that
// was joined after its screen had been left (back button, or an earlier answer already
// opened the waiting room) is left at once, so the server keeps no ghost seat; nothing
// opens. reportJoinError writes the "JOIN ERROR! " line. rejoin asks a new client to
// give the current room's seat back (waiting room and game scene after the return to
// the foreground) and hands the new room to the scene while it is alive. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class State;
template <class T> class Room;

namespace roomentry {

// The name a player who left the name field empty joins with.
inline constexpr const char* kDefaultPlayerName = "Player";

void enterWaitingRoom(Room<State>* room, const std::string& playerName);
void leaveLateRoom(Room<State>* room);
void reportJoinError(const std::string& error);
void rejoin(std::shared_ptr<const bool> alive, std::function<void(Room<State>* room)> onRejoined);

} // namespace roomentry
