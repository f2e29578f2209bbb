// NodeListener: the port where the other nodes of the cluster reach this one over
// TLS. Every caller must present a certificate the cluster's CA signed; each
// connection carries one request (the nodes send Connection: close), read within a
// deadline and handed to the cluster node, marked as having come over TLS.
//
// Used by the cluster node when the cluster runs with its own certificates. Runs on
// the io_context it is given (the node's loop); the handler is called there.
#pragma once

#include "server/cluster/ClusterNode.h"
#include "server/cluster/TlsContext.h"

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace server::cluster {

class NodeListener {
public:
    using Handler = std::function<void(ClusterRequest, std::function<void(HttpAnswer)>)>;

    // Listens on `address` (IP:port; port 0 picks a free one); connections are
    // accepted once start() is called. Throws std::runtime_error when it cannot.
    NodeListener(boost::asio::io_context& io, const std::string& address, TlsContextPtr tls);
    ~NodeListener();
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;

    void start(Handler handler);
    unsigned short port() const;
    void stop(); // no new connections; those under way finish
    // Connections whose TLS handshake failed (no certificate, or not the cluster's).
    std::uint64_t handshakeFailures() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace server::cluster
