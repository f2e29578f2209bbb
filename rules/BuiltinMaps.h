// The four maps of maps/*.json compiled into the program, for the client, which
// predicts its own animal on the same field the server runs (the server reads the
// files themselves, so an operator can give it other maps).
//
// Built on first use; read-only after. Any thread.
#pragma once

#include "rules/GameMap.h"

namespace rules {

const MapSet& builtinMaps();

} // namespace rules
