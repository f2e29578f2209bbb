// SeatMemory: the seat of the current room remembered for this browser tab (TabStore:
// a browser's sessionStorage, never a URL) as {"roomId", "sessionId", "seatToken"}
// under kSeatKey, so that a reloaded page can take its seat back. Used by
// MatchSession. Main thread only.
#pragma once

#include <string>

class State;
template <class T>
class Room;

namespace matchsession::seat {

void remember(const Room<State>* room);
// Forgets the remembered seat when `room` is the current room (or null).
void forget(const Room<State>* room);
// The remembered seat's room, session and token; false when there is none.
bool recall(std::string& roomId, std::string& sessionId, std::string& token);

} // namespace matchsession::seat
