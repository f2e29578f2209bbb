// Limits: how much of the server one client address (and everyone together) may
// hold: connections, rooms, unclaimed seat reservations, matchmaking requests, and
// the join-by-id failures the whole server tolerates. The defaults are strict and
// fit what one server thread carries; load tools and benchmarks raise them on the
// command line (or spread their clients over loopback addresses).
//
// Filled by CommandLine, read by the network layer and the matchmaker. Plain data.
#pragma once

#include <cstddef>

namespace server {

struct Limits {
    // Open TCP connections (HTTP and WebSocket). 0: the descriptor limit less a
    // reserve for the listener, logs and maps.
    int maxConnections = 0;
    int maxConnectionsPerAddress = 32;

    // create and joinOrCreate, per address: a burst, then this many per second.
    double createsPerSecond = 0.5;
    double createBurst = 10;
    // Seats handed out and not yet claimed by a socket.
    int maxUnclaimedPerAddress = 4;
    // joinOrCreate passes over a room where the address already waits for this
    // many seats: one address's reservations never fill a room, while a few
    // players behind one router can still look for a match together.
    int maxUnclaimedPerAddressInRoom = 2;
    int maxUnclaimed = 1000;
    // Open rooms, by the address that made them, and in total.
    int maxRoomsPerAddress = 4;
    int maxRooms = 2000;

    // join-by-id for a new seat, per address: a burst, then this many per second.
    double joinByIdPerSecond = 0.5;
    double joinByIdBurst = 10;
    // join-by-id lookups that find no room, for the whole server: a burst, then this
    // many per second. Guessing a room id is bounded by this, however many
    // addresses the guesser has.
    double joinByIdFailuresPerSecond = 5;
    double joinByIdFailureBurst = 50;
    // Failed reconnects (wrong token, no such seat), per address and per session.
    double reconnectFailuresPerSecond = 0.2;
    double reconnectFailureBurst = 5;

    // Whether a reconnect without any seat token is refused (a wrong token always
    // is). Off only for clients that predate the token: it lets a public session
    // id take a seat.
    bool seatTokenRequired = true;

    // Keys each per-address or per-session limiter remembers; past it the least
    // recently used key is forgotten.
    std::size_t limiterKeys = 10000;

    // Lifts every per-address limit (load tools that run all their clients from
    // one address); the totals stay.
    void liftPerAddress() {
        maxConnectionsPerAddress = 1 << 30;
        createsPerSecond = joinByIdPerSecond = 1e9;
        createBurst = joinByIdBurst = 1e9;
        maxUnclaimedPerAddress = maxRoomsPerAddress = maxUnclaimedPerAddressInRoom = 1 << 30;
        reconnectFailuresPerSecond = 1e9;
        reconnectFailureBurst = 1e9;
    }
};

} // namespace server
