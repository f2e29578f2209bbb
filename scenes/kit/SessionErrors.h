// SessionErrors: what the match session makes of a failure: whether a rejoin may still
// succeed (retryable), the words a player is shown (playerText, joinByIdText in
// MatchSession.h), whether the room's server is gone (serverWentDown), and the
// "ROOM ERROR => " log lines that count repeats instead of writing them again.
// Used by MatchSession. Main thread only.
#pragma once

#include <string>

namespace matchsession {

// Whether another try may succeed: no answer (the network is down or the server
// restarts), a failed socket, or "too many attempts, wait a moment". An answer that
// refuses (the room or seat is gone, the server is full) stands.
bool retryable(const std::string& error);

// Writes "ROOM ERROR => " and the text; a text equal to the one before is counted
// instead, and the count is written before the next different text (or at every
// power of ten), so a room that fails the same way endlessly cannot flood the log.
void writeRoomError(const std::string& error);

} // namespace matchsession
