// ClusterMode: what the server calls when it runs as one node of a cluster. The
// server knows nothing of Redis or of the other nodes: it makes its cluster mode
// once, through the maker in ServerOptions (main sets it from the cluster options),
// hands it the node's rooms (NodeRooms) and then passes it every HTTP request that
// is not for the page; the cluster mode answers it itself or through the rooms.
// /health and /metrics it hands to the rooms too: the server answers them (in one
// place for every mode) and asks the cluster mode for its part of each.
//
// Every call is made on the first event loop's thread, which the mode's own work
// (its Redis connection, its timers) also runs on.
#pragma once

#include "server/Health.h"
#include "server/NodeRooms.h"
#include "server/PrometheusText.h"
#include "server/transport/HttpAnswer.h"

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace server {

struct ServerOptions;

class ClusterMode {
public:
    using Done = std::function<void(HttpAnswer)>;
    virtual ~ClusterMode() = default;

    virtual void start() = 0; // after the loops are up, before the first accept
    virtual void stop() = 0;  // the server stops: leave the cluster
    virtual bool draining() const = 0;
    // Leave the cluster's picks; onDrained runs once the node's matches are over.
    virtual void drain(std::function<void()> onDrained) = 0;
    // One HTTP request; `done` runs exactly once, on the first loop's thread.
    virtual void handle(HttpRequest request, Done done) = 0;
    // Its part of /health (draining, Redis, the node's ids) and of /metrics.
    virtual void describeHealth(HealthReport& report) const = 0;
    virtual void writeMetrics(PrometheusText& out) const = 0;
};

// What the server hands its cluster mode when it makes it.
struct ClusterModeSetup {
    boost::asio::io_context& io;  // the first event loop's
    NodeRooms& rooms;             // outlives the mode
    unsigned short port;          // the port the server listens on
    const ServerOptions& options; // the cluster's settings among them
    // The node cannot run (another live server holds its process id): the server
    // stops, and run() throws ServerError with this text.
    std::function<void(const std::string&)> onFatal;
};

using ClusterModeMaker = std::function<std::unique_ptr<ClusterMode>(const ClusterModeSetup&)>;

} // namespace server
