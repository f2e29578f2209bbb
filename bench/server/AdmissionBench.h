// AdmissionBench: who gets in while others press on the server's admission, each
// with the server's default limits on a server of one event loop:
//  - a class of players behind one address seated in started matches while another
//    address floods connections, rooms and seats;
//  - friends who join private rooms by id while 100 addresses guess ids;
//  - honest joins while 624 addresses hold slow connections.
//
// Used by bench-server's main, which prints the figures. Runs its own threads; call
// from the main thread.
#pragma once

#include "server/room/MapFile.h"

namespace bench {

// Prints FIGURE shared_address_players, private_join_percent_under_guessing and
// join_percent_under_slow_connections, each only when its load ran as it should.
void printAdmissionFigures(const server::MapSet& maps);

} // namespace bench
