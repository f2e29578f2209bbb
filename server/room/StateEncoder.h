// StateEncoder: writes a room's state as a full snapshot (for a client that has just
// joined) or as a patch of what changed since the last patch (for everyone else).
//
// Used by Room at each patch tick: encodePatch, then commit, then encodeFull for the
// clients that joined since; both are taken at the same moment so a late joiner and
// the others end up holding the same state. Loop thread only (the room's loop).
#pragma once

#include "server/room/StateRecords.h"

#include <string>

namespace server {

// The whole state: every field of the room record, every entry of both maps keyed
// by its string, every field of each entry.
std::string encodeFull(const StateRecord& state);

// Only the changes since the last commit: changed fields of the room record,
// entries added (by key string, all fields), changed (by position in the previous
// key order, changed fields only) and removed (position, then the nil marker).
// Empty when nothing changed.
std::string encodePatch(const StateRecord& state);

// Marks the current state as what every synchronised client holds.
void commit(StateRecord& state);

} // namespace server
