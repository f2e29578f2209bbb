// TlsContext: the TLS settings of the cluster's own connections, to Redis and
// between nodes. Both ends check the other's certificate against a CA the operator
// names (the cluster's own, not the system's store): a node talks only to a Redis
// and to peers whose certificates that CA signed, and a node's listener for its
// peers asks every caller for such a certificate too. The name checked is the host
// of the address dialled (an IP address against the certificate's IP entries, a
// name against its DNS entries).
//
// Used by the Redis client, NodeRequest and NodeListener; the contexts are built
// once at start (any thread) and then only read by the cluster node's loop.
#pragma once

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace server::cluster {

struct TlsFiles {
    std::string ca;   // PEM file of the CA that signs the other end's certificate
    std::string cert; // PEM file of this end's certificate (chain), may be empty for a client
    std::string key;  // PEM file of its private key
    bool enabled() const { return !ca.empty(); }
};

using TlsContextPtr = std::shared_ptr<boost::asio::ssl::context>;

// A client's context: TLS 1.2 or later, the peer's certificate checked against
// files.ca, this end's certificate sent when one is given. Throws
// std::runtime_error naming the file that could not be used.
TlsContextPtr clientTlsContext(const TlsFiles& files);

// A listener's context: its certificate and key, and every caller must present a
// certificate files.ca signed. Throws std::runtime_error like clientTlsContext.
TlsContextPtr serverTlsContext(const TlsFiles& files);

// "" when `files` is usable as given (all three of ca, cert and key, or a CA alone
// when `certOptional`), else what is missing; for command-line checks.
std::string tlsFilesError(const TlsFiles& files, bool certOptional);

} // namespace server::cluster
