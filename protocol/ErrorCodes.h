// ErrorCodes: every refusal an HTTP answer can carry, in one table: the code in the
// answer's {"code", "error"}, its HTTP status, who owns it and what it means. One
// code per meaning; the codes are the HTTP status times ten plus a number, and the
// ranges below say which part of the system may hand out a code (a new refusal
// takes a free code in its owner's range). The numbers are what clients, proxies,
// dashboards and tests already rely on: they never change.
//
// Used by the server's transport, matchmaker and cluster node, the front proxy's
// error files, the room client (which reads some codes) and the tests. Constants
// and pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace protocol {

enum class Owner {
    Transport,   // reading the request: framing, sizes, paths, methods, the upgrade, admission
    Matchmaking, // seats and rooms: the matchmaker and the server-wide budgets
    Cluster,     // a cluster node: signed requests between nodes, draining, Redis
    Proxy,       // the front proxy's own answers (from the error files it is given)
};

enum ErrorCode : int {
    kBadJson = 4000,                // the body is not JSON, not an object or array, or a member is wrong
    kBadFraming = 4001,             // Transfer-Encoding other than a lone chunked, or with Content-Length
    kBadChunkedBody = 4002,         // a chunked body that breaks the chunk format
    kBadUpgrade = 4003,             // a WebSocket upgrade request without its required fields
    kNodeForbidden = 4030,          // a request between nodes not signed with the cluster's secret, stale or replayed
    kNotFound = 4040,               // no such path or matchmaking method
    kWrongMethod = 4050,            // the wrong HTTP method for this path
    kBodyTooLarge = 4130,           // the body is over its limit
    kTargetTooLong = 4140,          // the request target or line is over its limit
    kUnknownRoomType = 4210,        // create or joinOrCreate for a room type this server does not run
    kRoomNotFound = 4212,           // no room has this id (or no node holds it any more)
    kRoomFull = 4213,               // every seat of the room is taken
    kMatchStarted = 4214,           // the room's match has already started
    kSessionNotInRoom = 4215,       // reconnect: the session has no seat in that room
    kBadSeatToken = 4216,           // reconnect: no seat token, or not this seat's
    kWebSocketVersion = 4260,       // an upgrade for a WebSocket version other than 13
    kTooManyAttempts = 4290,        // too many unknown room ids, or failed reconnects, from this address
    kTooManyCreates = 4291,         // too many create or joinOrCreate requests from this address
    kTooManyReservations = 4292,    // this address holds its share of unclaimed seats
    kTooManyRooms = 4293,           // this address holds its share of open rooms
    kLookupsPaused = 4294,          // an unknown id while the whole server's budget of unknown ids is spent
    kHeadersTooLarge = 4310,        // the request's header fields are over their limit
    kServerError = 5000,            // the server failed (the random source)
    kRoomsFull = 5030,              // the server holds as many rooms as it may
    kOwnerUnreachable = 5031,       // cluster: the room's owner does not answer
    kAddressConnectionsFull = 5032, // this address holds its share of connections (at accept)
    kConnectionsFull = 5033,        // the server holds as many connections as it may (at accept)
    kDraining = 5034,               // cluster: the node is draining, no new rooms here
    kRedisDown = 5035,              // cluster: the cluster view is unknown while Redis is unreachable
    kSeatingFull = 5036,            // the server holds as many unclaimed seats as it may
    kPeerRefused = 5040,            // cluster: the room's owner refused this node's signed request
    kOwnerUnproven = 5041,          // cluster: the room's owner did not prove the cluster secret
    kProxyNoNode = 5042,            // proxy: no node can take the request
    kProxyBrokenAnswer = 5043,      // proxy: the node broke off its answer
    kProxyTimeout = 5044,           // proxy: the node did not answer in time
};

struct ErrorInfo {
    ErrorCode code;
    int status; // the HTTP status it is sent with
    Owner owner;
};

inline constexpr std::array<ErrorInfo, 35> kErrors{{
    {kBadJson, 400, Owner::Matchmaking},
    {kBadFraming, 400, Owner::Transport},
    {kBadChunkedBody, 400, Owner::Transport},
    {kBadUpgrade, 400, Owner::Transport},
    {kNodeForbidden, 403, Owner::Cluster},
    {kNotFound, 404, Owner::Transport},
    {kWrongMethod, 405, Owner::Transport},
    {kBodyTooLarge, 413, Owner::Transport},
    {kTargetTooLong, 414, Owner::Transport},
    {kUnknownRoomType, 404, Owner::Matchmaking},
    {kRoomNotFound, 404, Owner::Matchmaking},
    {kRoomFull, 409, Owner::Matchmaking},
    {kMatchStarted, 409, Owner::Matchmaking},
    {kSessionNotInRoom, 404, Owner::Matchmaking},
    {kBadSeatToken, 403, Owner::Matchmaking},
    {kWebSocketVersion, 426, Owner::Transport},
    {kTooManyAttempts, 429, Owner::Matchmaking},
    {kTooManyCreates, 429, Owner::Matchmaking},
    {kTooManyReservations, 429, Owner::Matchmaking},
    {kTooManyRooms, 429, Owner::Matchmaking},
    {kLookupsPaused, 429, Owner::Matchmaking},
    {kHeadersTooLarge, 431, Owner::Transport},
    {kServerError, 500, Owner::Matchmaking},
    {kRoomsFull, 503, Owner::Matchmaking},
    {kOwnerUnreachable, 503, Owner::Cluster},
    {kAddressConnectionsFull, 503, Owner::Transport},
    {kConnectionsFull, 503, Owner::Transport},
    {kDraining, 503, Owner::Cluster},
    {kRedisDown, 503, Owner::Cluster},
    {kSeatingFull, 503, Owner::Matchmaking},
    {kPeerRefused, 503, Owner::Cluster},
    {kOwnerUnproven, 503, Owner::Cluster},
    {kProxyNoNode, 503, Owner::Proxy},
    {kProxyBrokenAnswer, 502, Owner::Proxy},
    {kProxyTimeout, 504, Owner::Proxy},
}};

// Who may hand out which codes. Disjoint and in order.
struct CodeRange {
    int first, last;
    Owner owner;
};
inline constexpr std::array<CodeRange, 17> kCodeRanges{{
    {4000, 4000, Owner::Matchmaking}, // an unreadable matchmaking body
    {4001, 4009, Owner::Transport},   // request framing, the upgrade
    {4030, 4039, Owner::Cluster},     // requests between nodes
    {4040, 4059, Owner::Transport},   // paths and methods
    {4130, 4149, Owner::Transport},   // sizes of the request
    {4210, 4229, Owner::Matchmaking}, // rooms and seats
    {4260, 4269, Owner::Transport},   // the WebSocket version
    {4290, 4299, Owner::Matchmaking}, // per-address and server-wide request budgets
    {4310, 4319, Owner::Transport},   // header sizes
    {5000, 5009, Owner::Matchmaking}, // the server's own failures
    {5030, 5030, Owner::Matchmaking}, // the room total
    {5031, 5031, Owner::Cluster},     // an owner that does not answer
    {5032, 5033, Owner::Transport},   // connection admission
    {5034, 5035, Owner::Cluster},     // draining, Redis
    {5036, 5039, Owner::Matchmaking}, // seat totals
    {5040, 5041, Owner::Cluster},     // proofs between nodes
    {5042, 5049, Owner::Proxy},       // the front proxy
}};

constexpr const ErrorInfo* findError(int code)
{
    for (const ErrorInfo& e : kErrors)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The HTTP status a code is sent with (500 for a code not in the table).
constexpr int httpStatus(ErrorCode code)
{
    const ErrorInfo* e = findError(code);
    return e ? e->status : 500;
}

// The index of the range holding a code, or the table's size when none does. An
// index, not a pointer: GCC's undefined-behaviour sanitizer will not fold a pointer's
// comparison with null inside a static_assert.
constexpr std::size_t rangeIndexOf(int code)
{
    for (std::size_t i = 0; i < kCodeRanges.size(); ++i)
        if (code >= kCodeRanges[i].first && code <= kCodeRanges[i].last)
            return i;
    return kCodeRanges.size();
}

constexpr const CodeRange* rangeOf(int code)
{
    const std::size_t i = rangeIndexOf(code);
    return i < kCodeRanges.size() ? &kCodeRanges[i] : nullptr;
}

// The table's own rules, checked when anything includes it: codes unique and in
// order, each in a range of its owner and sent with an HTTP status of its own class
// (a 4xxx code with a 4xx status, a 5xxx code with a 5xx); the ranges disjoint and
// in order.
constexpr bool tableIsSound()
{
    for (std::size_t i = 0; i < kErrors.size(); ++i) {
        const ErrorInfo& e = kErrors[i];
        if (i > 0 && kErrors[i - 1].code >= e.code)
            return false;
        const std::size_t r = rangeIndexOf(e.code);
        if (r == kCodeRanges.size() || kCodeRanges[r].owner != e.owner)
            return false;
        if (e.status < 400 || e.status > 599 || e.code / 1000 != e.status / 100)
            return false;
    }
    for (std::size_t i = 1; i < kCodeRanges.size(); ++i)
        if (kCodeRanges[i - 1].last >= kCodeRanges[i].first || kCodeRanges[i].first > kCodeRanges[i].last)
            return false;
    return true;
}
static_assert(tableIsSound());

// The body of a refusal: {"code":N,"error":"TEXT"} with TEXT escaped for JSON.
std::string refusalBody(ErrorCode code, std::string_view text);

} // namespace protocol
