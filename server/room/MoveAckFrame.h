// The ROOM_DATA payload of a move acknowledgement (rules/MoveAck.h): one msgpack map
// of numbers. Used by Room after each tick's patch. Pure; any thread.
#pragma once

#include "rules/MoveAck.h"

#include <string>

namespace server {

std::string encodeMoveAck(const rules::MoveAck& a);

} // namespace server
