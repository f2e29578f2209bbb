// Limits: how much of the server one client address (and everyone together) may
// hold: connections, rooms, unclaimed seat reservations, matchmaking requests, and
// the join-by-id misses the whole server tolerates.
//
// Many honest players can share one address (a carrier's shared IPv4, a school's
// Wi-Fi behind one NAT), so the per-address numbers below are what an address may
// hold while the server is below its pressure mark (three quarters of a total):
// enough for a class of players starting together. Past the mark each address is
// held to its fair share of what is left (ServerTotals.h), so one address never
// takes the last quarter from everyone else. The totals are one budget for the
// whole server, whatever the number of event loops.
//
// Filled by CommandLine, read by the network layer and the matchmaker. Plain data.
#pragma once

#include <cstddef>

namespace server {

struct Limits {
    // Open TCP connections (HTTP and WebSocket). 0: the descriptor limit less a
    // reserve for the listener, logs and maps.
    int maxConnections = 0;
    int maxConnectionsPerAddress = 256;
    // Connections that have not finished a request yet (slow senders), per address
    // and per /24 (IPv4) or /48 (IPv6) network: past these the oldest of them is
    // closed to make room for the newcomer.
    int maxUnfinishedPerAddress = 64;
    int maxUnfinishedPerNetwork = 256;

    // create and joinOrCreate, per address: a burst, then this many per second
    // (64 players of one address start within a minute, with room for retries; the
    // burst is above the unclaimed-seat share, so a full hand is refused first).
    double createsPerSecond = 64.0 / 60;
    double createBurst = 96;
    // Seats handed out and not yet claimed by a socket.
    int maxUnclaimedPerAddress = 64;
    // joinOrCreate passes over a room where the address already waits for this
    // many seats: one address's reservations never fill a room, while a few
    // players behind one router can still look for a match together.
    int maxUnclaimedPerAddressInRoom = 2;
    int maxUnclaimed = 1000;
    // Open rooms, by the address that made them, and in total.
    int maxRoomsPerAddress = 64;
    int maxRooms = 2000;

    // join-by-id lookups that find no room, per address: a burst, then this many
    // per second. A lookup that finds its room is never refused by these, so
    // however many players of one address join their friends, only typos count.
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
        maxConnectionsPerAddress = maxUnfinishedPerAddress = maxUnfinishedPerNetwork = 1 << 30;
        createsPerSecond = joinByIdPerSecond = 1e9;
        createBurst = joinByIdBurst = 1e9;
        maxUnclaimedPerAddress = maxRoomsPerAddress = maxUnclaimedPerAddressInRoom = 1 << 30;
        reconnectFailuresPerSecond = 1e9;
        reconnectFailureBurst = 1e9;
    }
};

} // namespace server
