// The server's event loops, as the Server wires them (internal to the server's
// own files). A Server::Impl is one loop: its io_context, its rooms (through its
// matchmaker), its room sockets (the connection table) and its send path. The
// Server::Group holds what the loops share: the connection caps and totals, the
// unfinished requests, and the room directory (which loop owns which room),
// under one mutex.
//
// Each loop's members are used on that loop's thread only; the Group's fields
// below its mutex are read and written under it. Work for another loop is posted
// to that loop's io_context (answerOn, handOver).
//
// The member functions are defined by concern: ServerLoopConnections.cpp (the
// connection table, upgrades, room messages), ServerLoopRouting.cpp (HTTP routing
// over the loops and /health, /metrics), ServerLoopAccept.cpp (the acceptor and
// its refusals), ServerLoopTimers.cpp (ticks, socket sweeps, signals, shutdown).
#pragma once

#include "server/ClusterMode.h"
#include "server/Metrics.h"
#include "server/NodeRooms.h"
#include "server/Server.h"
#include "server/matchmaking/Ids.h"
#include "server/matchmaking/Matchmaker.h"
#include "server/matchmaking/ServerTotals.h"
#include "server/transport/ConnectionCaps.h"
#include "server/transport/HttpSession.h"
#include "server/transport/SendPath.h"
#include "server/transport/SocketPoller.h"
#include "server/transport/UnfinishedRequests.h"
#include "server/transport/UringSendPath.h"
#include "server/transport/WsConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace server {

// The event loops of one server and what they share. Each loop is a Server::Impl
// on its own thread; everything below the mutex is read and written under it.
struct Server::Group {
    // One room in the directory. Its description (cluster mode only) is refreshed by
    // the owning loop after each request it answers and a few times per patch period.
    struct RoomEntry {
        int loop = 0;
        bool ready = false; // false while the id is taken but the room not yet made
        bool isPrivate = false;
        int free = 0;
        int clients = 0;
    };

    // Declared first so it is destroyed last: a connection's ticket, still held by a
    // handler of any loop, gives its place back when that loop is destroyed.
    std::unique_ptr<ConnectionCaps> caps; // every loop's connections together (any thread)
    std::unique_ptr<ServerTotals> totals; // every loop's rooms, unclaimed seats and join-by-id misses
    UnfinishedRequests unfinished;        // HTTP connections whose request is not read yet (any thread)
    std::vector<Server::Impl*> loops;     // loops[0] is the server's own; it accepts
    std::vector<std::unique_ptr<Server::Impl>> others;
    bool describeRooms = false;           // cluster mode: rooms are described for Redis; set before run()
    std::unique_ptr<NodeRooms> nodeRooms; // cluster mode: the directory as the cluster mode sees it
    std::mutex mutex;
    std::unordered_map<std::string, RoomEntry> owners; // room id -> the loop that owns the room
    std::unordered_set<std::string> changed;           // describeRooms: ids whose entry changed or left
    std::vector<int>
        joinable; // per loop: the most connected players in a public waiting room with a free seat (-1: none)
    std::vector<Metrics> snapshots; // per loop, published a few times a second
    unsigned nextAccept = 0;        // loop 0 only: round robin of new connections

    int ownerOf(const std::string& roomId)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = owners.find(roomId);
        return it == owners.end() ? -1 : it->second.loop;
    }
};

// A room's description for the directory (free seats only while it takes players).
void describe(const Room& r, Server::Group::RoomEntry& e);
bool sameDescription(const Server::Group::RoomEntry& a, const Server::Group::RoomEntry& b);

// The room directory of every loop as the cluster mode (on the first loop) sees it.
std::unique_ptr<NodeRooms> groupRooms(Server::Group& group, Server::Impl& home);

struct Server::Impl : RoomHost, WsListener, HttpHost {
    using tcp = boost::asio::ip::tcp;
    using error_code = boost::beast::error_code;

    Impl(const ServerOptions& o, const MapSet& maps, const std::string& processId, int loopIndex, Group& g);

    // Seconds on the steady clock: the rooms and the sockets share this scale.
    double now() const;
    void log(const char* fmt, const std::string& a, const std::string& b = {}) const;

    // RoomHost: the rooms' frames and closes.
    void send(ConnId conn, const Frame& frame) override;
    void sendBatch(ConnId conn, const MessageBatch& batch) override;
    void closeWith(ConnId conn, std::uint16_t code) override;
    // WsListener: the room sockets' messages and ends.
    void onWsMessage(WsConnection& conn, std::string_view payload, double now) override;
    void onWsEnded(WsConnection& conn) override;
    // HttpHost: the HTTP sessions this loop runs.
    boost::asio::io_context& httpContext() override { return io; }
    bool httpStopping() const override { return stopping; }
    const HttpSettings& httpSettings() const override { return sessionSettings; }
    ConnectionCaps& connectionCaps() override { return *group.caps; }
    UnfinishedRequests& unfinishedRequests() override { return group.unfinished; }
    std::shared_ptr<const StaticSite> site() const override { return options.site; }
    void route(HttpRequest request, std::function<void(HttpAnswer)> done) override;
    void upgraded(tcp::socket socket, std::string answer, std::string early, std::string target, std::string address,
                  ConnectionCaps::Ticket ticket) override;

    // The connection table: a connection id is its slot and the slot's generation,
    // so a stale id never reaches a newer connection in the same slot.
    WsConnection* find(ConnId id)
    {
        const std::size_t idx = static_cast<std::uint32_t>(id);
        if (idx >= slots.size() || slots[idx].gen != static_cast<std::uint32_t>(id >> 32))
            return nullptr;
        return slots[idx].conn.get();
    }
    WsConnection& addConnection(tcp::socket socket, const std::string& address, ConnectionCaps::Ticket ticket);
    // A room socket after its handshake, on the loop that owns its room.
    void startRoomSocket(tcp::socket socket, const std::string& answer, const std::string& early,
                         const std::string& target, const std::string& address, ConnectionCaps::Ticket ticket);
    void onUpgraded(WsConnection& conn, const std::string& target);

    // HTTP requests from any loop: matchmaking goes to the loop that owns the room
    // (or, for a new seat, the one picked for it); `done` runs on this loop.
    void dispatch(std::string method, std::string target, std::string body, std::string address,
                  std::function<void(HttpAnswer)> done);
    // `elsewhere` is set when a public seat is sought on another loop than the
    // player's own (`home`), because that one has a waiting room with a free seat.
    int pickLoop(std::string_view target, const std::string& address, bool* elsewhere = nullptr, int* home = nullptr);
    HttpAnswer groupAnswer(std::string_view method, std::string_view path);
    void publish(); // this loop's joinable flag, metrics and room descriptions, for the other loops
    // Runs `job` on loop `to` and hands its answer to `done` on this loop.
    void answerOn(Impl& to, std::function<HttpAnswer(Impl&)> job, std::function<void(HttpAnswer)> done);
    // An upgrade whose room lives on another loop moves there with its socket.
    void handOver(int loop, tcp::socket socket, std::string answer, std::string early, std::string target,
                  std::string address, ConnectionCaps::Ticket ticket);
    void runLoop();
    void finishLoop();
    void shutdownLoop();

    void doAccept();
    void onAccept(error_code ec, tcp::socket socket, Impl& to);
    void refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why);
    bool trustedPeer(const std::string& peer) const;
    void doTick();
    void onTick(error_code ec);
    void doSweep();
    void onSweep(error_code ec);
    void chooseSendPath();
    void shutdown();
    void waitClosed();
    void doSignals();
    void onSignal(error_code ec, int signal);

    struct Slot {
        std::shared_ptr<WsConnection> conn;
        std::uint32_t gen = 0;
        ConnectionCaps::Ticket ticket; // the connection's place under the caps, freed with it
    };

    ServerOptions options;
    HttpSettings sessionSettings; // from options, for the sessions
    int index;                    // this loop's place in group.loops
    Group& group;
    boost::asio::io_context io{1};
    SocketPoller poller{io}; // the room sockets' readiness, after their handshake
    tcp::acceptor acceptor;
    boost::asio::steady_timer acceptRetry; // pause after a failed accept (out of descriptors)
    boost::asio::steady_timer timer;
    boost::asio::steady_timer sweepTimer;           // liveness and close deadlines of the room sockets
    static constexpr std::size_t kSweepSlices = 10; // wake-ups per pass over the connection table
    static constexpr double kPauseGapSeconds = 1.0; // a sweep gap this long: the loop was stopped
    std::size_t sweepNext = 0;                      // the slot the next slice starts at
    double lastSweep = 0;                           // when the last slice ran (a long gap: the process was stopped)
    boost::asio::signal_set signals;
    Metrics metrics;
    PlainSendPath plainSend;
    std::unique_ptr<UringSendPath> uringSend;
    SendPath* sendPath = &plainSend;
    std::string sendPathNote; // why io_uring is not used, when it was wanted
    Matchmaker matchmaker;
    std::unique_ptr<ClusterMode> cluster; // cluster mode only, on the first loop
    std::string fatal;                    // why cluster mode stopped the server; run() throws it
    std::chrono::steady_clock::time_point nextTick;
    std::chrono::steady_clock::time_point stopDeadline;
    std::vector<Slot> slots;
    std::vector<std::uint32_t> freeSlots;
    std::size_t liveConnections = 0;
    std::uint64_t refusalsLogged = 0;
    unsigned ticksSincePublish = 0;
    std::vector<std::pair<std::string, Group::RoomEntry>> described; // publish()'s scratch list
    bool stopping = false;
};

} // namespace server
