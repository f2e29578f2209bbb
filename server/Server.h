// Server: the network side of burrowrun-server: one TCP port that answers the
// matchmaker's HTTP requests and carries the rooms' WebSocket connections, and the
// tick timer that drives every room at the patch rate.
//
// Beast reads the HTTP requests and the upgrade request; after the handshake the room
// sockets are ours (WsConnection). Each of the `threads` event loops has its own
// io_context, rooms, sockets and send path; run() runs the first on the calling
// thread and the others on threads of their own. Matchmaking requests may arrive on
// any loop and are answered by the loop that owns the room; an upgrade moves to its
// room's loop once its path is read. stop() may be called from any thread; it
// closes the rooms and their sockets cleanly and makes run() return. The loops
// themselves are ServerLoop.h's; networking details stay in the server's .cpp files.
#pragma once

#include "server/ClusterMode.h"
#include "server/Metrics.h"
#include "server/matchmaking/Limits.h"
#include "server/room/MapFile.h"
#include "server/room/RoomSettings.h"
#include "server/transport/SocketSettings.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class StaticSite;

struct ServerOptions {
    std::string bind = "127.0.0.1";
    unsigned short port = 2568; // 0: any free port (tests)
    int patchRateHz = 20;
    bool handleSignals = false; // SIGTERM and SIGINT stop the server
    bool quiet = false;         // no per-connection log lines (benchmarks)
    RoomSettings room;
    Limits limits;
    SocketSettings socket;
    // How room sockets are written: "auto" (io_uring where the kernel allows it,
    // else plain send()), "io_uring" or "plain". BURROW_SEND_PATH overrides it.
    std::string sendPath = "auto";
    // Event loops, one thread each; every room lives on one loop for its whole life.
    // 0: as many as the cores this process may use. BURROW_SERVER_THREADS overrides it.
    int threads = 1;
    std::string processId;                   // empty: a fresh random id
    std::vector<std::string> trustedProxies; // peers whose X-Forwarded-For is believed
    // Cluster mode: its maker (cluster::clusterMode(), which reads the cluster options
    // below; main sets it when --redis is given). Null: a node on its own.
    ClusterModeMaker clusterMode;
    // The cluster: Redis host:port, where the other nodes reach this one (default
    // 127.0.0.1:PORT), and the file holding the shared secret.
    std::string redis;
    std::string advertise;
    std::string clusterSecretFile;
    std::string redisPasswordFile; // empty: Redis without AUTH
    // TLS to Redis: its CA (turns TLS on), and a client certificate and key when
    // Redis asks for one.
    std::string redisTlsCa, redisTlsCert, redisTlsKey;
    // TLS between the nodes: the cluster's CA, this node's certificate and key, and
    // where it listens for its peers (IP:PORT).
    std::string clusterCa, clusterTlsCert, clusterTlsKey, clusterBind;
    std::string adminBind;     // IP:PORT where /metrics and /cluster answer; empty: the players' port
    int drainSeconds = 120;    // a SIGTERM's drain ends at the latest after this
    bool logJson = false;      // log lines as JSON objects
    bool logAddresses = false; // players' addresses in the log as they are, not hashed
    // An HTTP request must be read whole within requestSeconds; its answer goes on for
    // as long as the peer takes some of it every responseStallSeconds (a download on a
    // slow link is never cut for its total time). Tests shrink them.
    double requestSeconds = 15;
    double responseStallSeconds = 20;
    // The browser client's page, served at / (null: none).
    std::shared_ptr<const StaticSite> site;
};

// The server could not start (address in use, bad bind address).
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Server {
public:
    Server(const ServerOptions& options, const MapSet& maps);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    unsigned short port() const; // the port actually bound
    const std::string& processId() const;
    int maxConnections() const; // the total connection cap in force
    // Which send path runs ("io_uring" or "plain send()"), and why when the
    // batched one was asked for but is unavailable.
    std::string sendPathName() const;
    void run();              // until stop() or a signal; throws ServerError when the cluster refused this node
    void stop();             // any thread
    int threads() const;     // event loops
    Metrics metrics() const; // all loops together; after run() returned

    struct Impl;  // one event loop and its rooms (ServerLoop.h)
    struct Group; // the loops together

private:
    std::unique_ptr<Group> group_; // declared first: the loops refer to it
    std::unique_ptr<Impl> impl_;   // the first loop, on the thread that calls run()
};

} // namespace server
