#include "server/Server.h"

#include "server/matchmaking/AddressKey.h"
#include "server/room/ClientMessage.h"
#include "server/transport/ConnectionCaps.h"
#include "server/matchmaking/Ids.h"
#include "server/matchmaking/Matchmaker.h"
#include "server/ServerLog.h"
#include "server/transport/UnfinishedRequests.h"
#include "server/transport/UringSendPath.h"
#include "server/transport/WsConnection.h"
#include "server/transport/WsFrame.h"
#include "server/cluster/ClientAddress.h"
#include "server/cluster/ClusterNode.h"
#include "server/cluster/NodeRooms.h"
#include "server/web/StaticSite.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <sstream>
#include <vector>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr int kMaxBadMessages = 20; // malformed messages before the connection is closed
constexpr std::size_t kMaxTarget = 2048;  // longer request targets get 414
constexpr std::size_t kMaxHeader = 8192;  // request line and header fields together; beyond: 414 or 431
// Past the connections' pressure mark a request must be read whole this soon.
constexpr double kRequestSecondsUnderPressure = 3;

// Raises the soft descriptor limit to the hard one and returns the soft limit.
int raiseDescriptorLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
    if (r.rlim_cur < r.rlim_max) {
        rlimit want = r;
        want.rlim_cur = r.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(r.rlim_cur, 1 << 20) : r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
    }
    return static_cast<int>(std::min<rlim_t>(r.rlim_cur, 1 << 24));
}

// The reason text sent with a room's close code.
std::string_view closeText(std::uint16_t code) {
    switch (code) {
    case RoomHost::kCloseSeatTakenOver: return "seat taken over by a reconnect from elsewhere";
    case RoomHost::kCloseIdle: return "the waiting room was idle too long";
    default: return {};
    }
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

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
    std::vector<Server::Impl*> loops; // loops[0] is the server's own; it accepts
    std::vector<std::unique_ptr<Server::Impl>> others;
    bool describeRooms = false;       // cluster mode: rooms are described for Redis; set before run()
    std::unique_ptr<cluster::NodeRooms> nodeRooms; // cluster mode: the directory as the cluster node sees it
    std::mutex mutex;
    std::unordered_map<std::string, RoomEntry> owners; // room id -> the loop that owns the room
    std::unordered_set<std::string> changed;           // describeRooms: ids whose entry changed or left
    std::vector<int> joinable;                   // per loop: the most connected players in a public waiting room with a free seat (-1: none)
    std::vector<Metrics> snapshots;              // per loop, published a few times a second
    unsigned nextAccept = 0;                     // loop 0 only: round robin of new connections

    int ownerOf(const std::string& roomId) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = owners.find(roomId);
        return it == owners.end() ? -1 : it->second.loop;
    }
};

namespace {
// A room's description for the directory (free seats only while it takes players).
void describe(const Room& r, Server::Group::RoomEntry& e) {
    e.isPrivate = r.isPrivate();
    e.free = r.joinable() ? Room::kMaxSeats - r.seatsTaken() : 0;
    e.clients = r.clients();
}

bool sameDescription(const Server::Group::RoomEntry& a, const Server::Group::RoomEntry& b) {
    return a.isPrivate == b.isPrivate && a.free == b.free && a.clients == b.clients;
}
} // namespace

struct Server::Impl : RoomHost, WsListener {
    Impl(const ServerOptions& o, const MapSet& maps, const std::string& processId, int loopIndex, Group& g)
        : options(o), index(loopIndex), group(g), acceptor(io), acceptRetry(io), timer(io), sweepTimer(io),
          signals(io), matchmaker(maps, o.room, *this, metrics, processId, 1.0 / std::max(1, o.patchRateHz), o.limits,
                     g.totals.get()) {
        matchmaker.setRoomWatcher([this](const std::string& id, bool open) {
            Group::RoomEntry e;
            e.loop = index;
            e.ready = true;
            if (open && group.describeRooms)
                if (const Room* r = matchmaker.room(id)) describe(*r, e);
            std::lock_guard<std::mutex> lock(group.mutex);
            if (open) group.owners[id] = e;
            else if (auto it = group.owners.find(id); it != group.owners.end() && it->second.loop == index)
                group.owners.erase(it);
            if (group.describeRooms) group.changed.insert(id);
        });
        // Room ids are unique over every loop: a new id is taken in the directory at once.
        matchmaker.setRoomIdClaim([this](const std::string& id) {
            Group::RoomEntry e;
            e.loop = index;
            std::lock_guard<std::mutex> lock(group.mutex);
            return group.owners.emplace(id, e).second;
        });
    }

    // Seconds on the steady clock: the rooms and the sockets share this scale.
    double now() const { return steadySeconds(); }
    void log(const char* fmt, const std::string& a, const std::string& b = {}) const {
        serverLog(fmt, a.c_str(), b.c_str());
    }

    void send(ConnId conn, const Frame& frame) override;
    void sendBatch(ConnId conn, const MessageBatch& batch) override;
    void closeWith(ConnId conn, std::uint16_t code) override;
    void onWsMessage(WsConnection& conn, std::string_view payload, double now) override;
    void onWsEnded(WsConnection& conn) override;

    // The connection table: a connection id is its slot and the slot's generation,
    // so a stale id never reaches a newer connection in the same slot.
    WsConnection* find(ConnId id) {
        const std::size_t idx = static_cast<std::uint32_t>(id);
        if (idx >= slots.size() || slots[idx].gen != static_cast<std::uint32_t>(id >> 32)) return nullptr;
        return slots[idx].conn.get();
    }
    WsConnection& addConnection(tcp::socket socket, const std::string& address, ConnectionCaps::Ticket ticket);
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
    void onAccept(beast::error_code ec, tcp::socket socket, Impl& to);
    void refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why);
    bool trustedPeer(const std::string& peer) const { return cluster::isTrustedProxy(peer, options.trustedProxies); }
    void doTick();
    void onTick(beast::error_code ec);
    void doSweep();
    void onSweep(beast::error_code ec);
    void chooseSendPath();
    void shutdown();
    void waitClosed();
    void doSignals();
    void onSignal(beast::error_code ec, int signal);

    struct Slot {
        std::shared_ptr<WsConnection> conn;
        std::uint32_t gen = 0;
        ConnectionCaps::Ticket ticket; // the connection's place under the caps, freed with it
    };

    ServerOptions options;
    int index;    // this loop's place in group.loops
    Group& group;
    asio::io_context io{1};
    SocketPoller poller{io}; // the room sockets' readiness, after their handshake
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry; // pause after a failed accept (out of descriptors)
    asio::steady_timer timer;
    asio::steady_timer sweepTimer;  // liveness and close deadlines of the room sockets
    static constexpr std::size_t kSweepSlices = 10; // wake-ups per pass over the connection table
    static constexpr double kPauseGapSeconds = 1.0; // a sweep gap this long: the loop was stopped
    std::size_t sweepNext = 0;      // the slot the next slice starts at
    double lastSweep = 0;           // when the last slice ran (a long gap: the process was stopped)
    asio::signal_set signals;
    Metrics metrics;
    PlainSendPath plainSend;
    std::unique_ptr<UringSendPath> uringSend;
    SendPath* sendPath = &plainSend;
    std::string sendPathNote; // why io_uring is not used, when it was wanted
    Matchmaker matchmaker;
    std::unique_ptr<cluster::ClusterNode> cluster; // cluster mode only
    std::string fatal; // why the cluster node stopped the server; run() throws it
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

WsConnection& Server::Impl::addConnection(tcp::socket socket, const std::string& address,
                                          ConnectionCaps::Ticket ticket) {
    std::uint32_t idx;
    if (!freeSlots.empty()) {
        idx = freeSlots.back();
        freeSlots.pop_back();
    } else {
        idx = static_cast<std::uint32_t>(slots.size());
        slots.emplace_back();
    }
    Slot& slot = slots[idx];
    ++slot.gen;
    const ConnId id = (static_cast<ConnId>(slot.gen) << 32) | idx;
    slot.conn = std::make_shared<WsConnection>(std::move(socket), id, address, options.socket, metrics, *this,
                                               *sendPath, poller);
    slot.ticket = std::move(ticket);
    ++liveConnections;
    return *slot.conn;
}

// Upgrade done: claim the seat or answer JOIN_ERROR and close.
void Server::Impl::onUpgraded(WsConnection& conn, const std::string& targetText) {
    const double t = now();
    std::string roomId;
    std::string error = matchmaker.claim(targetText, conn.id(), conn.address(), t, roomId);
    if (!error.empty()) {
        log("join refused from %s: %s", logAddress(conn.address()), error);
        conn.sendBinary(joinErrorFrame(error), t);
        conn.closeWith(ws::kCloseNormal, {}, t);
        return;
    }
    conn.seat.roomId = roomId;
    conn.seat.joined = true;
    // The other loops' public matchmaking sees the connected player at once.
    if (group.loops.size() > 1) publish();
}

// One message: parse it and hand it to the room.
void Server::Impl::onWsMessage(WsConnection& conn, std::string_view payload, double t) {
    if (!conn.seat.joined) {
        ++metrics.messagesIgnored;
        return;
    }
    // The room is looked up by id once, then again only after some room was forgotten.
    WsConnection::Seat& seat = conn.seat;
    if (seat.roomStamp != matchmaker.roomsForgotten()) {
        seat.room = matchmaker.room(seat.roomId);
        seat.roomStamp = matchmaker.roomsForgotten();
    }
    Room* room = seat.room;
    if (!room || room->phase() == Phase::Closed) {
        ++metrics.messagesIgnored;
        return;
    }
    ParseResult r = parseClientMessage(payload.data(), payload.size());
    if (r.command) {
        room->onCommand(conn.id(), *r.command, t);
        return;
    }
    ++metrics.messagesRejected;
    ++metrics.messagesIgnored;
    room->onRejected(conn.id(), t);
    log("ignored a message from %s: %s", logAddress(conn.address()), r.error);
    if (++conn.seat.badMessages > kMaxBadMessages) {
        log("closing %s: %s", logAddress(conn.address()), "too many malformed messages");
        room->onSocketClosed(conn.id(), t);
        conn.seat.joined = false;
        conn.closeWith(ws::kClosePolicy, "too many malformed messages", t);
    }
}

// The connection is gone: the room hears of it and the slot is freed after the
// current handler, so nothing that is still iterating (a room's flush, the sweep)
// sees its seat or its connection change under it.
void Server::Impl::onWsEnded(WsConnection& conn) {
    const ConnId id = conn.id();
    asio::post(io, [this, id, joined = conn.seat.joined, roomId = conn.seat.roomId] {
        const std::size_t idx = static_cast<std::uint32_t>(id);
        if (idx >= slots.size() || slots[idx].gen != static_cast<std::uint32_t>(id >> 32) || !slots[idx].conn) return;
        if (joined) {
            if (Room* room = matchmaker.room(roomId)) room->onSocketClosed(id, now());
        }
        slots[idx].conn.reset();
        slots[idx].ticket = {};
        freeSlots.push_back(static_cast<std::uint32_t>(idx));
        --liveConnections;
    });
}

static std::chrono::steady_clock::duration durationOf(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// One HTTP connection: matchmaking requests, health and metrics, or the upgrade to
// a room connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::Impl& server, tcp::socket&& socket, std::string peer, ConnectionCaps::Ticket ticket)
        : server_(server), stream_(std::move(socket)), peer_(std::move(peer)), address_(peer_),
          ticket_(std::move(ticket)), key_(addressKey(peer_)), network_(networkKey(peer_)) {}
    ~HttpSession() {
        if (unfinished_) server_.group.unfinished.finish(unfinished_);
    }

    // Read the next request's line and header fields. Until the request is read
    // whole the connection is an unfinished one: past the pressure mark the oldest of those
    // from this address and network make room for it, and it has less time.
    void doRead() {
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(kMaxMatchmakeBody);
        const bool pressure = server_.group.caps->underPressure();
        if (pressure && !server_.trustedPeer(peer_)) {
            const Limits& l = server_.options.limits;
            for (auto& close : server_.group.unfinished.makeRoom(key_, network_, l.maxUnfinishedPerAddress,
                                                                 l.maxUnfinishedPerNetwork))
                close();
        }
        if (!unfinished_)
            unfinished_ = server_.group.unfinished.add(key_, network_, [io = &server_.io, weak = weak_from_this()] {
                asio::post(*io, [weak] {
                    if (auto self = weak.lock()) self->cut();
                });
            });
        const double seconds = server_.options.requestSeconds;
        stream_.expires_after(durationOf(pressure ? std::min(seconds, kRequestSecondsUnderPressure) : seconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
    }

    // Closed to make room for newer connections while its request was unfinished.
    void cut() {
        unfinished_ = 0;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    // The header: refuse what cannot be read safely, upgrade, or read the body.
    void onHeader(beast::error_code ec, std::size_t) {
        if (ec == http::error::header_limit) {
            // The parser keeps the request line once it has read it whole: without
            // a target, the line alone was too long (414), else the fields (431).
            if (parser_->get().target().empty())
                return refuse(414, R"({"code":4140,"error":"the request line is too long"})");
            return refuse(431, R"({"code":4310,"error":"the request header fields are too large"})");
        }
        if (ec == http::error::body_limit) return refuse(413, R"({"code":4130,"error":"the request body is too large"})");
        if (ec == http::error::bad_transfer_encoding || ec == http::error::bad_content_length)
            return refuse(400, R"({"code":4001,"error":"conflicting or unknown Transfer-Encoding or Content-Length"})");
        if (ec) return; // closed, timed out or garbage: nothing to answer
        http::request<http::string_body>& req = parser_->get();
        if (req.target().size() > kMaxTarget) return refuse(414, R"({"code":4140,"error":"the request target is too long"})");
        // Only a lone "chunked" is understood, and never together with a length:
        // anything else could be read differently by a proxy in front.
        const auto te = req.find(http::field::transfer_encoding);
        if (te != req.end() && (!beast::iequals(te->value(), "chunked") ||
                                req.find(http::field::content_length) != req.end() ||
                                req.count(http::field::transfer_encoding) > 1))
            return refuse(400, R"({"code":4001,"error":"conflicting or unknown Transfer-Encoding or Content-Length"})");
        // Behind a trusted proxy the player's address is the one it passes on: the
        // right-most entry over every X-Forwarded-For line, since a proxy may append
        // a line of its own after the lines the client wrote.
        std::string forwarded;
        for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) {
            if (!forwarded.empty()) forwarded += ',';
            forwarded.append(it->value().data(), it->value().size());
        }
        address_ = cluster::resolveClientAddress(peer_, forwarded, server_.options.trustedProxies);
        if (websocket::is_upgrade(req)) {
            finished();
            return upgrade(req);
        }
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    // The request is read whole: it no longer counts as unfinished.
    void finished() {
        if (unfinished_) server_.group.unfinished.finish(std::exchange(unfinished_, 0));
    }

    // The whole request: answer it.
    void onRead(beast::error_code ec, std::size_t) {
        finished();
        if (ec == http::error::body_limit) return refuse(413, R"({"code":4130,"error":"the request body is too large"})");
        if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
            return refuse(400, R"({"code":4002,"error":"the chunked body is malformed"})");
        if (ec) return;
        http::request<http::string_body>& req = parser_->get();
        if (server_.options.site) {
            auto field = [&req](http::field f) {
                const auto v = req[f];
                return std::string_view(v.data(), v.size());
            };
            const StaticRequest request{std::string_view(req.method_string().data(), req.method_string().size()),
                                        std::string_view(req.target().data(), req.target().size()),
                                        field(http::field::accept_encoding), field(http::field::if_none_match),
                                        field(http::field::range), field(http::field::if_range)};
            if (auto page = server_.options.site->answer(request)) return doWritePage(*page, req.keep_alive());
        }
        // The cluster node lives on the first loop (the rooms on any).
        Server::Impl& home = *server_.group.loops[0];
        if (home.cluster) {
            cluster::ClusterRequest creq{std::string(req.method_string()), std::string(req.target()), req.body(),
                                         std::string(req[cluster::kClusterHeader]),
                                         std::string(req[cluster::kClientHeader]), address_};
            bool keepAlive = req.keep_alive();
            asio::post(home.io, [&home, from = &server_, creq = std::move(creq), self = shared_from_this(),
                                 keepAlive]() mutable {
                home.cluster->handle(std::move(creq), [from, self, keepAlive](HttpAnswer a) {
                    asio::post(from->io, [self, a = std::move(a), keepAlive] { self->doWrite(a, keepAlive); });
                });
            });
            return;
        }
        bool keepAlive = req.keep_alive();
        server_.dispatch(std::string(req.method_string()), std::string(req.target()), req.body(), address_,
                         [self = shared_from_this(), keepAlive](HttpAnswer a) { self->doWrite(a, keepAlive); });
    }

    // A valid upgrade request hands the socket to a room connection; the answer and
    // every frame after it are ours, not Beast's.
    void upgrade(const http::request<http::string_body>& req) {
        if (server_.stopping) return;
        auto key = req[http::field::sec_websocket_key];
        if (req.method() != http::verb::get || key.size() != 24) {
            HttpAnswer a{400, R"({"code":4001,"error":"bad WebSocket upgrade request"})"};
            return doWrite(a, false);
        }
        if (req[http::field::sec_websocket_version] != "13") {
            HttpAnswer a{426, R"({"code":4260,"error":"WebSocket version 13 is required"})"};
            return doWrite(a, false, true);
        }
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " +
                             ws::acceptKey(std::string_view(key.data(), key.size())) + "\r\n\r\n";
        std::string target(req.target());
        std::string early = beast::buffers_to_string(buffer_.data());
        auto parsed = parseRoomTarget(target);
        const int owner = parsed ? server_.group.ownerOf(normaliseRoomId(parsed->roomId)) : -1;
        if (owner >= 0 && owner != server_.index)
            return server_.handOver(owner, stream_.release_socket(), std::move(answer), std::move(early),
                                    std::move(target), address_, std::move(ticket_));
        WsConnection& conn = server_.addConnection(stream_.release_socket(), address_, std::move(ticket_));
        conn.start(answer, early, server_.now());
        if (!conn.finished()) server_.onUpgraded(conn, target);
    }

    // A request the server will not read further: answer and close.
    void refuse(int status, const char* body) { doWrite(HttpAnswer{status, body}, false); }

    // Send the answer.
    void doWrite(const HttpAnswer& a, bool keepAlive, bool wantVersion = false) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.status), 11);
        if (wantVersion) res->set(http::field::sec_websocket_version, "13");
        res->set(http::field::server, "burrowrun-server");
        res->set(http::field::content_type, a.contentType);
        res->set(http::field::access_control_allow_origin, "*");
        res->keep_alive(keepAlive);
        res->body() = a.body;
        res->prepare_payload();
        stream_.expires_after(durationOf(server_.options.responseStallSeconds)); // the request's read deadline ends here
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t n) {
                              self->onWrite(ec, n, keepAlive);
                          });
    }

    // Send a file of the browser client's page (its bytes stay in the site). However
    // slow the link, the answer goes on as long as the peer keeps taking bytes: each
    // write has its own stall deadline, the whole answer none.
    void doWritePage(const StaticAnswer& a, bool keepAlive) {
        using Body = http::span_body<const char>;
        auto res = std::make_shared<http::response<Body>>(static_cast<http::status>(a.status), 11);
        res->set(http::field::server, "burrowrun-server");
        if (a.status != 304) res->set(http::field::content_type, a.contentType);
        for (const auto& [name, value] : a.headers) res->set(name, value);
        res->keep_alive(keepAlive);
        if (a.headOnly) {
            res->body() = Body::value_type(a.body.data(), 0);
            res->prepare_payload();
            if (a.status != 304) res->content_length(a.body.size());
        } else {
            res->body() = Body::value_type(a.body.data(), a.body.size());
            res->prepare_payload();
        }
        auto serializer = std::make_shared<http::response_serializer<Body>>(*res);
        writePagePart(std::move(res), std::move(serializer), keepAlive);
    }

    template <class Response, class Serializer>
    void writePagePart(std::shared_ptr<Response> res, std::shared_ptr<Serializer> serializer, bool keepAlive) {
        stream_.expires_after(durationOf(server_.options.responseStallSeconds));
        http::async_write_some(stream_, *serializer,
                               [self = shared_from_this(), res, serializer, site = server_.options.site,
                                keepAlive](beast::error_code ec, std::size_t n) {
                                   if (ec || serializer->is_done()) return self->onWrite(ec, n, keepAlive);
                                   self->writePagePart(res, serializer, keepAlive);
                               });
    }

    // Answer sent: read the next request or close.
    void onWrite(beast::error_code ec, std::size_t, bool keepAlive) {
        if (ec) return;
        if (keepAlive && !server_.stopping) return doRead();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

private:
    Server::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;    // the TCP peer
    std::string address_; // the player's address (the peer, or what a trusted proxy names)
    ConnectionCaps::Ticket ticket_; // this connection's place under the caps
    std::string key_, network_;     // the peer's address key and network, for the unfinished count
    UnfinishedRequests::Id unfinished_ = 0; // while a request is being read
};

void Server::Impl::send(ConnId conn, const Frame& frame) {
    if (WsConnection* c = find(conn)) c->sendBinary(*frame, now());
}

void Server::Impl::sendBatch(ConnId conn, const MessageBatch& batch) {
    WsConnection* c = find(conn);
    if (!c) return;
    if (!batch.wire) {
        auto wire = std::make_shared<std::string>();
        std::size_t size = 0;
        for (const Frame& f : batch.messages) size += ws::serverHeaderSize(f->size()) + f->size();
        wire->reserve(size);
        for (const Frame& f : batch.messages) ws::appendServerFrame(*wire, ws::kBinary, *f);
        batch.wire = std::move(wire);
    }
    c->sendWire(batch.wire, static_cast<int>(batch.messages.size()), now());
}

void Server::Impl::closeWith(ConnId conn, std::uint16_t code) {
    if (WsConnection* c = find(conn)) c->closeWith(code, closeText(code), now());
}

int Server::Impl::pickLoop(std::string_view target, const std::string& address, bool* elsewhere, int* homeOut) {
    const int n = static_cast<int>(group.loops.size());
    if (n == 1) return 0;
    constexpr std::string_view kPrefix = "/matchmake/";
    std::string_view path = target.substr(0, target.find('?'));
    if (path.substr(0, kPrefix.size()) != kPrefix) return index;
    std::string_view rest = path.substr(kPrefix.size());
    std::string_view method = rest.substr(0, rest.find('/'));
    std::string_view name = rest.find('/') == std::string_view::npos ? std::string_view{} : rest.substr(rest.find('/') + 1);
    if (method == "joinById") {
        auto id = percentDecode(name);
        int owner = id ? group.ownerOf(normaliseRoomId(*id)) : -1;
        return owner >= 0 ? owner : index; // unknown: any loop answers "not found"
    }
    // New seats: by the client's address, so its per-address limits live in one
    // loop; a public seat goes to the loop whose waiting room with a free seat has
    // the most connected players (the player's own loop when it ties).
    const int home = static_cast<int>(std::hash<std::string>{}(address) % static_cast<std::size_t>(n));
    if (homeOut) *homeOut = home;
    if (method == "joinOrCreate") {
        std::lock_guard<std::mutex> lock(group.mutex);
        int best = -1, at = home;
        for (int i = 0; i < n; ++i) {
            const int l = (home + i) % n;
            if (group.joinable[static_cast<std::size_t>(l)] > best) {
                best = group.joinable[static_cast<std::size_t>(l)];
                at = l;
            }
        }
        if (elsewhere) *elsewhere = best >= 0 && at != home;
        return at;
    }
    return home;
}

HttpAnswer Server::Impl::groupAnswer(std::string_view method, std::string_view path) {
    if (method != "GET") return {405, R"({"code":4050,"error":"use GET here"})"};
    Metrics sum;
    {
        std::lock_guard<std::mutex> lock(group.mutex);
        for (std::size_t i = 0; i < group.loops.size(); ++i)
            sum += group.loops[i] == this ? Metrics{} : group.snapshots[i];
    }
    // This loop's own numbers are current.
    Metrics own = metrics;
    own.rooms = matchmaker.roomCount();
    own.clients = matchmaker.clientCount();
    sum += own;
    if (path == "/metrics") return {200, sum.prometheusText(), "text/plain; version=0.0.4"};
    return {200, "{\"status\":\"ok\",\"threads\":" + std::to_string(group.loops.size()) +
                     ",\"rooms\":" + std::to_string(sum.rooms) + ",\"clients\":" + std::to_string(sum.clients) + "}"};
}

void Server::Impl::publish() {
    ticksSincePublish = 0;
    Metrics m = metrics;
    m.rooms = matchmaker.roomCount();
    const Matchmaker::Census census = matchmaker.census();
    m.clients = census.clients;
    const int open = census.bestPublic;
    described.clear();
    if (group.describeRooms)
        matchmaker.forEachRoom([&](Room& r) {
            Group::RoomEntry e;
            describe(r, e);
            described.emplace_back(r.id(), e);
        });
    std::lock_guard<std::mutex> lock(group.mutex);
    group.snapshots[static_cast<std::size_t>(index)] = m;
    group.joinable[static_cast<std::size_t>(index)] = open;
    for (const auto& [id, e] : described) {
        auto it = group.owners.find(id);
        if (it == group.owners.end() || it->second.loop != index || sameDescription(it->second, e)) continue;
        it->second.isPrivate = e.isPrivate;
        it->second.free = e.free;
        it->second.clients = e.clients;
        group.changed.insert(id);
    }
}

void Server::Impl::answerOn(Impl& to, std::function<HttpAnswer(Impl&)> job, std::function<void(HttpAnswer)> done) {
    auto work = [&to, from = this, job = std::move(job), done = std::move(done)]() mutable {
        HttpAnswer a = job(to);
        // The other loops (and the cluster node) see what the request changed at once.
        if (to.group.loops.size() > 1 || to.group.describeRooms) to.publish();
        if (&to == from) return done(std::move(a));
        asio::post(from->io, [a = std::move(a), done = std::move(done)]() mutable { done(std::move(a)); });
    };
    if (&to == this) work();
    else asio::post(to.io, std::move(work));
}

void Server::Impl::dispatch(std::string method, std::string target, std::string body, std::string address,
                            std::function<void(HttpAnswer)> done) {
    std::string_view path = std::string_view(target).substr(0, target.find('?'));
    if (path == "/health" || path == "/metrics") return done(groupAnswer(method, path));
    bool elsewhere = false;
    int home = 0;
    const int to = pickLoop(target, address, &elsewhere, &home);
    auto job = [method = std::move(method), target = std::move(target), body = std::move(body),
                address = std::move(address)](bool mayCreate) {
        return [=](Impl& owner) { return owner.matchmaker.handle(method, target, body, address, owner.now(), mayCreate); };
    };
    if (!elsewhere) return answerOn(*group.loops[static_cast<std::size_t>(to)], job(true), std::move(done));
    // A seat in the other loop's waiting room; when that room filled meanwhile, the
    // new room is made on the player's own loop, so new rooms spread over the loops
    // by address instead of piling onto whichever loop had the last waiting room.
    answerOn(*group.loops[static_cast<std::size_t>(to)], job(false),
             [this, home, create = job(true), done = std::move(done)](HttpAnswer a) mutable {
                 if (a.status != Matchmaker::kNoWaitingRoom) return done(std::move(a));
                 answerOn(*group.loops[static_cast<std::size_t>(home)], std::move(create), std::move(done));
             });
}

namespace {
// The room directory of every loop as the cluster node (on the first loop) sees it.
class GroupRooms final : public cluster::NodeRooms {
public:
    GroupRooms(Server::Group& group, Server::Impl& home) : group_(group), home_(home) {}

    const std::string& processId() const override;

    std::vector<cluster::RoomInfo> all() override {
        std::vector<cluster::RoomInfo> out;
        std::lock_guard<std::mutex> lock(group_.mutex);
        group_.changed.clear();
        out.reserve(group_.owners.size());
        for (const auto& [id, e] : group_.owners)
            if (e.ready) out.push_back(info(id, e));
        return out;
    }

    std::vector<cluster::RoomInfo> changes() override {
        std::vector<cluster::RoomInfo> out;
        std::lock_guard<std::mutex> lock(group_.mutex);
        out.reserve(group_.changed.size());
        for (const std::string& id : group_.changed) {
            auto it = group_.owners.find(id);
            if (it != group_.owners.end() && it->second.ready) out.push_back(info(id, it->second));
            else out.push_back(cluster::RoomInfo{id, false});
        }
        group_.changed.clear();
        return out;
    }

    std::optional<cluster::RoomInfo> find(const std::string& roomId) override {
        std::lock_guard<std::mutex> lock(group_.mutex);
        auto it = group_.owners.find(roomId);
        if (it == group_.owners.end() || !it->second.ready) return std::nullopt;
        return info(roomId, it->second);
    }

    Totals totals() override {
        Totals t;
        t.loops = static_cast<int>(group_.loops.size());
        std::lock_guard<std::mutex> lock(group_.mutex);
        for (const auto& [id, e] : group_.owners)
            if (e.ready) {
                ++t.rooms;
                t.clients += static_cast<std::size_t>(e.clients);
            }
        return t;
    }

    void handle(std::string method, std::string target, std::string body, std::string client, Done done) override;
    void reserve(std::string roomId, std::string client, Done done) override;

private:
    static cluster::RoomInfo info(const std::string& id, const Server::Group::RoomEntry& e) {
        return {id, true, e.isPrivate, e.free, e.clients};
    }

    Server::Group& group_;
    Server::Impl& home_;
};

const std::string& GroupRooms::processId() const { return home_.matchmaker.processId(); }

void GroupRooms::handle(std::string method, std::string target, std::string body, std::string client, Done done) {
    home_.dispatch(std::move(method), std::move(target), std::move(body), std::move(client), std::move(done));
}

// The owner loop grants the seat; an unknown room is "not found" from the first loop.
void GroupRooms::reserve(std::string roomId, std::string client, Done done) {
    const int owner = group_.ownerOf(roomId);
    home_.answerOn(
        *group_.loops[static_cast<std::size_t>(std::max(owner, 0))],
        [roomId = std::move(roomId), client = std::move(client)](Server::Impl& l) {
            return l.matchmaker.reserveIn(roomId, client, l.now());
        },
        std::move(done));
}
} // namespace

void Server::Impl::handOver(int loop, tcp::socket socket, std::string answer, std::string early, std::string target,
                            std::string address, ConnectionCaps::Ticket ticket) {
    Impl& to = *group.loops[static_cast<std::size_t>(loop)];
    beast::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return;
    const int fd = socket.release(ec);
    if (ec) return;
    asio::post(to.io, [&to, fd, protocol, answer = std::move(answer), early = std::move(early),
                       target = std::move(target), address = std::move(address),
                       ticket = std::move(ticket)]() mutable {
        tcp::socket s(to.io);
        beast::error_code aec;
        s.assign(protocol, fd, aec);
        if (aec) {
            ::close(fd);
            return;
        }
        if (to.stopping) return; // the socket object closes the descriptor
        WsConnection& conn = to.addConnection(std::move(s), address, std::move(ticket));
        conn.start(answer, early, to.now());
        if (!conn.finished()) to.onUpgraded(conn, target);
    });
}

// Wait for the next connection.
void Server::Impl::doAccept() {
    // Each new connection belongs to the next loop in turn, for its whole life.
    Impl& to = *group.loops[group.nextAccept++ % group.loops.size()];
    acceptor.async_accept(to.io, [this, &to](beast::error_code ec, tcp::socket socket) {
        onAccept(ec, std::move(socket), to);
    });
}

// A new connection starts as HTTP.
void Server::Impl::onAccept(beast::error_code ec, tcp::socket socket, Impl& to) {
    if (ec) {
        if (ec == asio::error::operation_aborted || stopping) return;
        log("accept failed: %s%s", ec.message());
        // Retrying at once would spin while the cause lasts (no free descriptor):
        // give the open connections a moment to end first.
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](beast::error_code waitEc) {
            if (!waitEc && !stopping) doAccept();
        });
        return;
    } else {
        beast::error_code addrEc;
        auto ep = socket.remote_endpoint(addrEc);
        std::string address = addrEc ? std::string("unknown") : ep.address().to_string();
        const bool proxy = trustedPeer(address);
        const std::string key = addressKey(address);
        ConnectionCaps::Ticket ticket;
        ConnectionCaps::Admit admit = group.caps->admit(key, ticket, !proxy);
        // Full, while some connections have not even finished a request: the oldest
        // of those goes, so a newcomer's request is always read. An address over its
        // share makes room among its own unfinished connections the same way.
        if (admit == ConnectionCaps::Admit::ServerFull) {
            if (auto close = group.unfinished.takeOldest()) {
                close();
                admit = group.caps->admit(key, ticket, !proxy, true);
            }
        } else if (admit == ConnectionCaps::Admit::AddressFull && group.caps->underPressure()) {
            if (auto close = group.unfinished.takeOldestFrom(key)) {
                close();
                admit = group.caps->admit(key, ticket, !proxy, true);
            }
        }
        if (admit != ConnectionCaps::Admit::Ok) {
            refuseConnection(socket, address, admit);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored); // small frames go out at once, never corked
            asio::post(to.io, [l = &to, socket = std::move(socket), address = std::move(address),
                               ticket = std::move(ticket)]() mutable {
                if (!l->stopping)
                    std::make_shared<HttpSession>(*l, std::move(socket), std::move(address), std::move(ticket))->doRead();
            });
        }
    }
    if (!stopping) doAccept();
}

// Over a cap: a short 503 written without waiting (it fits any socket buffer), then
// the socket is closed, so the refusal never holds up the next accept.
void Server::Impl::refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why) {
    const bool addressFull = why == ConnectionCaps::Admit::AddressFull;
    const std::string body =
        addressFull
            ? R"({"code":5032,"error":"this network already has many connections to the server; try again in a minute"})"
            : R"({"code":5033,"error":"the server is full; try again in a few minutes"})";
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: burrowrun-server\r\n"
                               "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    // The request that already arrived is read away first: closing over unread bytes
    // would reset the connection, and the client could lose the answer with it.
    char drain[4096];
    for (int i = 0; i < 4 && socket.read_some(asio::buffer(drain), ignored) == sizeof drain && !ignored; ++i) {
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ++metrics.connectionsRefused;
    if (refusalsLogged++ < 20 || refusalsLogged % 1000 == 0)
        log("refused a connection from %s: %s", logAddress(address), addressFull ? "too many from this address" : "server full");
}

// Sleep until the next phase bucket of rooms is due.
void Server::Impl::doTick() {
    using namespace std::chrono;
    const auto due = steady_clock::time_point(duration_cast<steady_clock::duration>(
        duration<double>(matchmaker.nextDue())));
    nextTick = std::max(due, steady_clock::now());
    timer.expires_at(nextTick);
    timer.async_wait(beast::bind_front_handler(&Impl::onTick, this));
}

// Advance the rooms that are due and send their patches.
void Server::Impl::onTick(beast::error_code ec) {
    if (ec || stopping) return;
    auto t0 = std::chrono::steady_clock::now();
    matchmaker.tick(now());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    metrics.tickSeconds += took;
    metrics.lastTickSeconds = took;
    metrics.observeTick(took);
    // What a loop publishes is read by the other loops and the cluster node: a lone
    // loop outside a cluster has no reader. Room descriptions for the cluster go out
    // a few times per patch period; the loops' free seats and counts a few times a
    // second (each request publishes what it changed at once, and a seat sought on a
    // loop whose room filled meanwhile is made on the player's own loop).
    const unsigned publishEvery = group.describeRooms ? 10 : 40;
    if ((group.loops.size() > 1 || group.describeRooms) && ++ticksSincePublish >= publishEvery) publish();
    doTick();
}

// Check the room sockets' liveness a few times per the shortest of their limits.
// Each wake-up checks one slice of the table, so that every socket is still seen
// once per pass without one long pause over thousands of them (which would hold
// back the rooms' patches due meanwhile).
void Server::Impl::doSweep() {
    const SocketSettings& s = options.socket;
    double every = std::min({s.pingSeconds, s.silentSeconds, s.writeStallSeconds, s.closeSeconds, s.frameSeconds}) / 5;
    every = std::clamp(every, 0.005, 0.5);
    const double slice = std::max(every / kSweepSlices, 0.001);
    sweepTimer.expires_after(std::chrono::microseconds(static_cast<long>(slice * 1e6)));
    sweepTimer.async_wait(beast::bind_front_handler(&Impl::onSweep, this));
}

// Pings, silent sockets, stalled writes, unanswered closes.
void Server::Impl::onSweep(beast::error_code ec) {
    if (ec) return;
    const double t = now();
    // Slices run many times a second; a gap of seconds means this loop did not run
    // (SIGSTOP, a paused VM), which no socket is to blame for.
    if (lastSweep > 0 && t - lastSweep > kPauseGapSeconds) {
        serverLog("event loop %d did not run for %.1f s; its sockets' deadlines move on by as much", index,
                  t - lastSweep);
        for (Slot& slot : slots)
            if (slot.conn) slot.conn->pausedFor(t - lastSweep);
    }
    lastSweep = t;
    const std::size_t n = slots.size();
    for (std::size_t k = 0, slice = (n + kSweepSlices - 1) / kSweepSlices; k < slice; ++k) {
        if (sweepNext >= n) sweepNext = 0;
        if (WsConnection* c = slots[sweepNext].conn.get()) c->sweep(t);
        ++sweepNext;
    }
    doSweep();
}

// Stop request (loop 0): no new connections, then every loop closes its rooms.
void Server::Impl::shutdown() {
    if (stopping) return;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    signals.cancel();
    if (cluster) cluster->stop();
    for (Impl* l : group.loops)
        if (l != this) asio::post(l->io, [l] { l->shutdownLoop(); });
    shutdownLoop();
}

void Server::Impl::shutdownLoop() {
    if (stopping) return;
    stopping = true;
    log("shutting down: closing %s rooms%s", std::to_string(matchmaker.roomCount()));
    timer.cancel();
    sweepTimer.cancel();
    matchmaker.shutdown(); // queues the closing handshakes
    const double t = now();
    for (Slot& slot : slots) // sockets outside a room (a refused join still closing)
        if (slot.conn) slot.conn->closeWith(ws::kCloseGoingAway, {}, t);
    // Sockets that do not finish closing in time are cut.
    stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    waitClosed();
}

// Stop the loop once every connection has finished closing, or at the deadline.
void Server::Impl::waitClosed() {
    if (liveConnections == 0 || std::chrono::steady_clock::now() >= stopDeadline) {
        io.stop();
        return;
    }
    timer.expires_after(std::chrono::milliseconds(20));
    timer.async_wait([this](beast::error_code) { waitClosed(); });
}

int defaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Server::Server(const ServerOptions& given, const MapSet& maps) : group_(std::make_unique<Group>()) {
    int threads = given.threads > 0 ? given.threads : defaultThreads();
    if (const char* env = std::getenv("BURROW_SERVER_THREADS"); env && std::atoi(env) > 0) threads = std::atoi(env);
    threads = std::clamp(threads, 1, 256);
    // The totals the command line left open follow the machine.
    ServerOptions options = given;
    options.limits = given.limits.forMachine(raiseDescriptorLimit(), threads, Room::kMaxSeats);
    group_->caps = std::make_unique<ConnectionCaps>(options.limits.maxConnections, options.limits.maxConnectionsPerAddress);
    group_->totals = std::make_unique<ServerTotals>(options.limits.maxRooms, options.limits.maxUnclaimed,
                                                    options.limits.joinByIdFailuresPerSecond,
                                                    options.limits.joinByIdFailureBurst);
    if (options.quiet) setServerLogQuiet(true);
    group_->describeRooms = !options.redis.empty();
    const std::string processId = options.processId.empty() ? newProcessId() : options.processId;
    setServerLogSettings({options.logJson, options.logAddresses, processId});
    impl_ = std::make_unique<Impl>(options, maps, processId, 0, *group_);
    group_->loops.push_back(impl_.get());
    for (int i = 1; i < threads; ++i) {
        group_->others.push_back(std::make_unique<Impl>(options, maps, processId, i, *group_));
        group_->loops.push_back(group_->others.back().get());
    }
    group_->joinable.assign(group_->loops.size(), -1);
    group_->snapshots.assign(group_->loops.size(), Metrics{});
    beast::error_code ec;
    auto address = asio::ip::make_address(options.bind, ec);
    if (ec) throw ServerError("bad bind address \"" + options.bind + "\": " + ec.message());
    tcp::endpoint ep(address, options.port);
    impl_->acceptor.open(ep.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(ep, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw ServerError("cannot listen on " + options.bind + ":" + std::to_string(options.port) + ": " +
                          ec.message());
    // Take over SIGTERM and SIGINT now, before anyone is told the server listens, so a
    // stop request that comes right after start-up still closes the rooms cleanly.
    if (options.handleSignals) {
        impl_->signals.add(SIGTERM);
        impl_->signals.add(SIGINT);
    }
    if (!options.redis.empty()) {
        cluster::ClusterOptions c;
        c.redis = options.redis;
        c.redisPasswordFile = options.redisPasswordFile;
        c.drainDeadline = std::chrono::seconds(options.drainSeconds);
        c.redisTls = {options.redisTlsCa, options.redisTlsCert, options.redisTlsKey};
        c.nodeTls = {options.clusterCa, options.clusterTlsCert, options.clusterTlsKey};
        c.nodeListen = options.clusterBind;
        // With the cluster's certificates the peers are told the node port's address.
        c.advertise = !options.advertise.empty() || c.nodeTls.enabled() ? options.advertise
                                                                          : "127.0.0.1:" + std::to_string(port());
        std::ifstream in(options.clusterSecretFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) throw ServerError("cannot read the cluster secret file \"" + options.clusterSecretFile + "\"");
        c.secret = text.str();
        while (!c.secret.empty() && std::isspace(static_cast<unsigned char>(c.secret.back()))) c.secret.pop_back();
        if (c.secret.size() < 16)
            throw ServerError("the cluster secret in \"" + options.clusterSecretFile +
                              "\" is shorter than 16 characters; put a long random text in it");
        if (c.secret.find_first_of("\r\n") != std::string::npos)
            throw ServerError("the cluster secret in \"" + options.clusterSecretFile + "\" must be one line");
        c.onFatal = [s = impl_.get()](const std::string& why) {
            s->fatal = why;
            s->shutdown();
        };
        group_->nodeRooms = std::make_unique<GroupRooms>(*group_, *impl_);
        impl_->cluster = std::make_unique<cluster::ClusterNode>(impl_->io, std::move(c), *group_->nodeRooms);
    }
}

// Wait for SIGTERM or SIGINT.
void Server::Impl::doSignals() {
    signals.async_wait(beast::bind_front_handler(&Impl::onSignal, this));
}

// In a cluster the first SIGTERM drains: the node leaves the picks and stops once
// its matches are over. SIGINT, a second SIGTERM, or any signal outside a cluster
// closes at once.
void Server::Impl::onSignal(beast::error_code ec, int signal) {
    if (ec) return;
    if (cluster && signal == SIGTERM && !cluster->draining()) {
        cluster->drain([this] { shutdown(); });
        return doSignals();
    }
    shutdown();
}

Server::~Server() = default;

std::string Server::sendPathName() const {
    std::string n = impl_->sendPath->name();
    if (!impl_->sendPathNote.empty()) n += " (" + impl_->sendPathNote + ")";
    return n;
}

unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }
const std::string& Server::processId() const { return impl_->matchmaker.processId(); }
int Server::maxConnections() const { return group_->caps->total(); }
int Server::threads() const { return static_cast<int>(group_->loops.size()); }

Metrics Server::metrics() const {
    Metrics sum;
    for (const Impl* l : group_->loops) sum += l->metrics;
    return sum;
}

// Picks the send path on the loop's thread, where its ring must live.
void Server::Impl::chooseSendPath() {
    std::string mode = options.sendPath;
    if (const char* env = std::getenv("BURROW_SEND_PATH"); env && *env) mode = env;
    if (mode != "plain") {
        std::string why;
        uringSend = UringSendPath::create(io, why);
        if (uringSend) sendPath = uringSend.get();
        else sendPathNote = why;
    }
    if (index == 0)
        serverLog("room sockets written with %s%s%s%s (%zu event loops)", sendPath->name(),
                  sendPathNote.empty() ? "" : " (", sendPathNote.c_str(), sendPathNote.empty() ? "" : ")",
                  group.loops.size());
}

// One loop on the calling thread: its send path (its ring is made here), its tick
// and sweep timers, until it is stopped.
void Server::Impl::runLoop() {
    chooseSendPath();
    nextTick = std::chrono::steady_clock::now();
    doTick();
    doSweep();
    io.run();
}

// After every loop stopped: cut the connections that did not finish closing, and
// let their handlers run out.
void Server::Impl::finishLoop() {
    for (Slot& slot : slots)
        if (slot.conn) slot.conn->cut();
    io.restart();
    io.poll();
    slots.clear();
}

void Server::run() {
    Impl& s = *impl_;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < group_->loops.size(); ++i)
        threads.emplace_back([l = group_->loops[i]] { l->runLoop(); });
    if (s.options.handleSignals) s.doSignals();
    if (s.cluster) s.cluster->start();
    s.doAccept();
    s.runLoop();
    for (auto& t : threads) t.join();
    for (Impl* l : group_->loops) l->finishLoop();
    // What one loop posted to another while finishing runs too, so no handler is
    // left in one loop's queue holding objects of another (a session, the cluster
    // node) when the loops are destroyed one after the other.
    for (int round = 0; round < 100; ++round) {
        std::size_t ran = 0;
        for (Impl* l : group_->loops) ran += l->io.poll();
        if (ran == 0) break;
    }
    if (!s.fatal.empty()) throw ServerError(s.fatal);
}

void Server::stop() {
    asio::post(impl_->io, [this] { impl_->shutdown(); });
}

} // namespace server
