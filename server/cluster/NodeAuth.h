// NodeAuth: how one node proves to another that a request comes from the cluster.
// The secret never travels: the kClusterHeader value is "v1 MILLIS NONCE SIGNATURE",
// the signature an HMAC-SHA256 under the shared secret over the method, the target,
// the player's address (kClientHeader), the time, the nonce and the body. A request is accepted
// when the signature matches, its time is within kNodeClockSkew of ours, and the
// same signature has not been seen before (a captured request cannot be replayed).
//
// Nodes on several machines need clocks within a few seconds of each other (NTP).
// Used by ClusterNode, on its loop only (NodeAuth is not locked).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

namespace server::cluster {

inline constexpr std::chrono::milliseconds kNodeClockSkew{30000};

// The header value for one request, signed at `unixMillis`; `nonce` tells two
// identical requests of one millisecond apart.
std::string signNodeRequest(std::string_view secret, std::string_view method, std::string_view target,
                            std::string_view client, std::string_view body, std::int64_t unixMillis,
                            std::uint64_t nonce);

std::int64_t unixMillisNow();

class NodeAuth {
public:
    explicit NodeAuth(std::string secret);

    std::string sign(std::string_view method, std::string_view target, std::string_view client,
                     std::string_view body) {
        return signNodeRequest(secret_, method, target, client, body, unixMillisNow(), nonce_++);
    }

    enum class Verdict { Ok, Malformed, BadSignature, Stale, Replayed };
    // Checks a received header value (and remembers it, when it is good).
    Verdict verify(std::string_view header, std::string_view method, std::string_view target,
                   std::string_view client, std::string_view body, std::int64_t nowMillis);

private:
    std::string secret_;
    std::uint64_t nonce_; // starts at a random value, one step per request
    // Signatures accepted within the clock window, oldest first.
    std::unordered_set<std::string> seen_;
    std::deque<std::pair<std::int64_t, std::string>> seenOrder_;
    static constexpr std::size_t kMaxSeen = 200000;
};

const char* verdictText(NodeAuth::Verdict v);

} // namespace server::cluster
