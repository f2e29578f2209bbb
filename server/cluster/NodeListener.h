// NodeListener: a port of the cluster node's own beside the players' one: the node
// port, where the other nodes reach this one over TLS (every caller must present
// a certificate the cluster's CA signed), or the admin port (plain HTTP on an
// operator's address: /metrics, /cluster and the health checks). Each connection
// carries one request, read within a deadline and handed to the cluster node,
// marked with the port it came through.
//
// Used by the cluster node. Runs on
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

    // Listens on `address` (IP:port; port 0 picks a free one), over TLS with `tls`,
    // else plain (and then its requests are the operator's: `admin`); connections
    // are accepted once start() is called. Throws std::runtime_error when it cannot.
    NodeListener(boost::asio::io_context& io, const std::string& address, TlsContextPtr tls, bool admin = false);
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
