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
// whole server, whatever the number of event loops; the connection and room totals
// follow the machine (forMachine) unless the command line sets them.
//
// Filled by CommandLine, read by the network layer and the matchmaker. Plain data.
#pragma once

#include <algorithm>
#include <cstddef>

namespace server {

struct Limits {
    // Open TCP connections (HTTP and WebSocket). 0: from the machine (forMachine).
    int maxConnections = 0;
    int maxConnectionsPerAddress = 512;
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
    // Open rooms, by the address that made them, and in total (0: from the machine).
    int maxRoomsPerAddress = 64;
    int maxRooms = 0;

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

    // The limits in force with `descriptors` file descriptors and `threads` event
    // loops. A total set stays (connections never above the descriptors less the
    // reserve); a total left at 0 follows the machine: connections the descriptors
    // less the reserve, at most kConnectionsPerLoop per loop; rooms as many as the
    // loops carry full (`seatsPerRoom` players, a connection each, and a room with
    // bots costs a loop as much), and never more than connections (every room holds
    // one at least).
    Limits forMachine(int descriptors, int threads, int seatsPerRoom) const
    {
        Limits l = *this;
        const int byDescriptors = std::max(16, descriptors - kReservedDescriptors);
        const long long byLoops = static_cast<long long>(std::max(1, threads)) * kConnectionsPerLoop;
        l.maxConnections = maxConnections > 0 ? std::min(maxConnections, byDescriptors)
                                              : static_cast<int>(std::min<long long>(byDescriptors, byLoops));
        if (l.maxRooms <= 0)
            l.maxRooms = static_cast<int>(std::min<long long>(l.maxConnections, byLoops / std::max(1, seatsPerRoom)));
        return l;
    }
    // Descriptors never handed to clients: the listener, logs, maps, the odd file.
    static constexpr int kReservedDescriptors = 64;
    // What one event loop carries, in connections: the players of running matches
    // one server thread holds (about 10,000, `./burrow bench server`) and room for
    // the matchmaking requests and waiting rooms around them.
    static constexpr int kConnectionsPerLoop = 12000;

    // Lifts every per-address limit (load tools that run all their clients from
    // one address); the totals stay.
    void liftPerAddress()
    {
        maxConnectionsPerAddress = maxUnfinishedPerAddress = maxUnfinishedPerNetwork = 1 << 30;
        createsPerSecond = joinByIdPerSecond = 1e9;
        createBurst = joinByIdBurst = 1e9;
        maxUnclaimedPerAddress = maxRoomsPerAddress = maxUnclaimedPerAddressInRoom = 1 << 30;
        reconnectFailuresPerSecond = 1e9;
        reconnectFailureBurst = 1e9;
    }
};

} // namespace server
