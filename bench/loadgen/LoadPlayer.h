// LoadPlayer: what burrow-loadgen keeps of each player and each room of five, the
// clock, the source addresses, and the HTTP texts a player sends and reads.
//
// Used by LoadGenerator on burrow-loadgen's one thread. Plain data and pure helpers.
#pragma once

#include "bench/loadgen/MatchView.h"
#include "protocol/Limits.h"
#include "protocol/WsFrames.h"

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace loadgen {

inline constexpr std::int64_t kMs = 1000000; // nanoseconds

// A load client reads the server's frames with the client side of the frame codec.
using ServerFrameReader = protocol::ws::FrameReader<protocol::ws::Side::Client>;
inline constexpr std::int64_t kSecond = 1000 * kMs;

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t nowNs();

// host (an IPv4 address or a name) and port as a socket address; false when it
// does not resolve.
bool resolveHost(const std::string& host, int port, sockaddr_in& out);

// One of the eight directions of the steering message (both axes when diagonal),
// picked by `random`.
Steer compassDirection(std::uint32_t random);

// The k-th source address: 127.1.0.1 onwards, 250 per /24, then on into 127.2.x.y.
std::uint32_t sourceAddress(int k);

// POST `path` (protocol::matchmakePath) with an empty options object, closing after the answer.
std::string matchmakeRequest(const std::string& hostPort, const std::string& path);
// The WebSocket upgrade of `path`.
std::string upgradeRequest(const std::string& hostPort, const std::string& path);
// Whether an HTTP answer with a Content-Length has all of its body.
bool httpComplete(const std::string& in);

// A move's token: unique per player and move.
std::string moveToken(int player, int seq);
// How a state string carries `text`: its msgpack length byte, then the bytes.
std::string asStateString(const std::string& text);

enum class Stage { Waiting, HttpConnecting, HttpReading, WsConnecting, WsUpgrading, Upgraded, Joined, Done };

struct Move {
    int seq;
    std::int64_t sentAt;
};

struct Player {
    int fd = -1;
    Stage stage = Stage::Waiting;
    int index = 0;         // global index: source address and tokens
    int room = 0;          // its room of five in this process
    bool writable = false; // EPOLLOUT is on
    std::string in;        // HTTP bytes before the upgrade
    std::string out;       // bytes a short send left behind
    std::string wsPath, sessionId;
    ServerFrameReader reader{protocol::kMaxServerMessage};
    unsigned char lastCode = 0;
    std::deque<Move> pending; // sent, not yet seen in a patch, oldest first
    int seq = 0;
    std::uint32_t gen = 0; // connections opened and closed: tells an old one's events apart
    Steer wander{0.2f, 0.2f};
};

// A room of five of this process's players; members.front() creates it and reads
// its state.
struct LoadRoom {
    std::vector<int> members;
    std::string id; // the server's room id, once the first player has it
    int joined = 0; // members whose socket is in
    bool startSent = false, running = false, firstMatch = true, ranInWindow = false;
    bool again = false; // its match ended and its players asked to play again
    std::unique_ptr<MatchView> view;
};

} // namespace loadgen
