// NodeAuth: how nodes prove to each other that they hold the cluster's secret.
//
// Requests: the secret never travels. The kClusterHeader value is
// "v2 MILLIS NONCE SIGNATURE", the signature an HMAC-SHA256 under the shared secret
// over the destination (the receiving node's process id and instance), the method,
// the target, the player's address (kClientHeader), the time, the nonce and the
// body. A request is accepted when the signature matches, names this node, its time
// is within kNodeClockSkew of ours, and the same signature has not been seen before
// (a captured request can be neither replayed nor sent to another node).
//
// Registration: a node stores in Redis, beside its entry, a proof (an HMAC under
// the secret of its process id, instance and address). A peer checks it before it
// sends the node anything, so an entry written by a node with another secret, or
// by anyone else who can write to Redis, never receives a player.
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

// A node as the destination of a request: "PROCESSID/INSTANCE".
std::string nodeIdentity(std::string_view processId, std::string_view instance);

// The header value for one request to `destination` (nodeIdentity), signed at
// `unixMillis`; `nonce` tells two identical requests of one millisecond apart.
std::string signNodeRequest(std::string_view secret, std::string_view destination, std::string_view method,
                            std::string_view target, std::string_view client, std::string_view body,
                            std::int64_t unixMillis, std::uint64_t nonce);

// The proof a node registers with (hex).
std::string registrationProof(std::string_view secret, std::string_view processId, std::string_view instance,
                              std::string_view address);

// A fresh random instance id (16 hex digits).
std::string newInstanceId();

std::int64_t unixMillisNow();

class NodeAuth {
public:
    // `self`: this node's nodeIdentity, which requests to it must name.
    NodeAuth(std::string secret, std::string self);

    std::string sign(std::string_view destination, std::string_view method, std::string_view target,
                     std::string_view client, std::string_view body)
    {
        return signNodeRequest(secret_, destination, method, target, client, body, unixMillisNow(), nonce_++);
    }

    // True when `proof` is the registration proof of that node under our secret.
    bool provenNode(std::string_view processId, std::string_view instance, std::string_view address,
                    std::string_view proof) const;
    std::string proof(std::string_view processId, std::string_view instance, std::string_view address) const
    {
        return registrationProof(secret_, processId, instance, address);
    }

    enum class Verdict { Ok, Malformed, BadSignature, Stale, Replayed };
    // Checks a received header value (and remembers it, when it is good). A request
    // signed for another node fails as BadSignature: the node is part of what is signed.
    Verdict verify(std::string_view header, std::string_view method, std::string_view target, std::string_view client,
                   std::string_view body, std::int64_t nowMillis);

private:
    std::string secret_, self_;
    std::uint64_t nonce_; // starts at a random value, one step per request
    // Signatures accepted within the clock window, oldest first.
    std::unordered_set<std::string> seen_;
    std::deque<std::pair<std::int64_t, std::string>> seenOrder_;
    static constexpr std::size_t kMaxSeen = 200000;
};

const char* verdictText(NodeAuth::Verdict v);
// A short name for metrics labels ("bad_signature" ...).
const char* verdictLabel(NodeAuth::Verdict v);

} // namespace server::cluster
