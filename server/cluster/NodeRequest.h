// NodeRequest: one HTTP request from this node to another node of the cluster (a
// forwarded matchmaking request or a seat reservation), with a deadline for the
// whole exchange. Over TLS (the cluster's own CA) when a context is given: the
// other node's certificate must name the host dialled, and this node presents its
// own.
//
// Used by the cluster node. Runs on the io_context it is given; the callback comes
// on that thread, exactly once.
#pragma once

#include "server/cluster/TlsContext.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace server::cluster {

struct NodeAnswer {
    int status = 0; // 0: no answer (refused, timed out, broken)
    std::string body;
    std::string error; // why there was no answer
};

// POSTs body to http://address/target (address "host:port"; https:// with `tls`)
// with the given extra headers; done gets the answer, or status 0 with the reason.
void postToNode(boost::asio::io_context& io, const std::string& address, const std::string& target,
                const std::string& body, std::vector<std::pair<std::string, std::string>> headers,
                std::chrono::milliseconds deadline, std::function<void(NodeAnswer)> done,
                const TlsContextPtr& tls = nullptr);

// Splits "host:port" (or "[v6]:port"); false when it is not of that form.
bool splitHostPort(const std::string& address, std::string& host, unsigned short& port);

} // namespace server::cluster
