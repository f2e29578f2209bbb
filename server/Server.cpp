#include "server/Server.h"

#include "server/AddressKey.h"
#include "server/ClientMessage.h"
#include "server/ConnectionCaps.h"
#include "server/Ids.h"
#include "server/Matchmaker.h"
#include "server/ServerLog.h"
#include "server/cluster/ClientAddress.h"
#include "server/cluster/ClusterNode.h"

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr std::size_t kMaxQueuedFrames = 1024; // a client this far behind is dropped
constexpr int kMaxBadMessages = 20;            // malformed messages before the connection is closed
constexpr std::size_t kMaxTarget = 2048;       // longer request targets get 414
constexpr std::size_t kMaxHeader = 8192;       // request line and header fields together; beyond: 414 or 431
constexpr int kReservedDescriptors = 64;       // listener, log, maps, the odd file: never handed to clients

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

int connectionCap(const Limits& limits) {
    const int byDescriptors = std::max(16, raiseDescriptorLimit() - kReservedDescriptors);
    return limits.maxConnections > 0 ? std::min(limits.maxConnections, byDescriptors) : byDescriptors;
}
} // namespace

namespace {
// The reason text sent with a close code.
const char* closeText(std::uint16_t code) {
    switch (code) {
    case RoomHost::kCloseGoingAway: return "the server is shutting down";
    case RoomHost::kCloseSeatTakenOver: return "seat taken over by a reconnect from elsewhere";
    case RoomHost::kCloseIdle: return "the waiting room was idle too long";
    default: return "";
    }
}
} // namespace

class WsSession;

struct Server::Impl : RoomHost {
    Impl(const ServerOptions& o, const MapSet& maps)
        : options(o), caps(connectionCap(o.limits), o.limits.maxConnectionsPerAddress), acceptor(io), acceptRetry(io),
          timer(io), signals(io),
          matchmaker(maps, o.room, *this, metrics, o.processId.empty() ? newProcessId() : o.processId,
                     1.0 / std::max(1, o.patchRateHz), o.limits),
          start(std::chrono::steady_clock::now()) {}

    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    void log(const char* fmt, const std::string& a, const std::string& b = {}) const {
        serverLog(fmt, a.c_str(), b.c_str());
    }

    void send(ConnId conn, const Frame& frame) override;
    void closeWith(ConnId conn, std::uint16_t code) override;

    void doAccept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    void refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why);
    void doTick();
    void onTick(beast::error_code ec);
    void shutdown();
    void waitClosed();
    void doSignals();
    void onSignal(beast::error_code ec, int signal);

    ServerOptions options;
    ConnectionCaps caps;
    asio::io_context io{1};
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry; // pause after a failed accept (out of descriptors)
    asio::steady_timer timer;
    asio::signal_set signals;
    Metrics metrics;
    Matchmaker matchmaker;
    std::unique_ptr<cluster::ClusterNode> cluster; // cluster mode only
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point nextTick;
    std::chrono::steady_clock::time_point stopDeadline;
    std::unordered_map<ConnId, std::weak_ptr<WsSession>> sessions;
    ConnId nextConn = 1;
    std::uint64_t refusalsLogged = 0;
    bool stopping = false;
};

// One room connection: joins with its session, reads client messages, writes the
// room's frames in order.
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Server::Impl& server, beast::tcp_stream&& stream, std::string address, ConnId id,
              ConnectionCaps::Ticket ticket)
        : server_(server), ws_(std::move(stream)), address_(std::move(address)), id_(id), ticket_(std::move(ticket)) {}

    ConnId id() const { return id_; }

    // Accept the upgrade request, then join.
    void doAccept(http::request<http::string_body> req) {
        target_ = std::string(req.target());
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxClientFrame);
        ws_.binary(true);
        ws_.async_accept(req, beast::bind_front_handler(&WsSession::onAccept, shared_from_this()));
    }

    // Upgrade done: claim the seat or answer JOIN_ERROR and close.
    void onAccept(beast::error_code ec) {
        if (ec) return fail(ec, "accept");
        std::string error = server_.matchmaker.claim(target_, id_, address_, server_.now(), roomId_);
        if (!error.empty()) {
            server_.log("join refused from %s: %s", address_, error);
            queue(std::make_shared<const std::string>(joinErrorFrame(error)));
            closeAfterWrites();
            // A refused socket gets no longer than this to finish the closing
            // handshake: a forged upgrade must not hold a descriptor.
            refusedDeadline_ = std::make_unique<asio::steady_timer>(beast::get_lowest_layer(ws_).socket().get_executor());
            refusedDeadline_->expires_after(std::chrono::seconds(2));
            refusedDeadline_->async_wait([self = shared_from_this()](beast::error_code waitEc) {
                if (!waitEc) self->cut();
            });
        } else {
            joined_ = true;
        }
        doRead();
    }

    // Wait for the next client message.
    void doRead() {
        ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::onRead, shared_from_this()));
    }

    // One message: parse it and hand it to the room.
    void onRead(beast::error_code ec, std::size_t bytes) {
        if (ec) return fail(ec, "read");
        ++server_.metrics.messagesIn;
        server_.metrics.bytesIn += bytes;
        if (joined_ && !closing_) {
            Room* room = server_.matchmaker.room(roomId_);
            auto data = buffer_.cdata();
            ParseResult r = parseClientMessage(static_cast<const char*>(data.data()), data.size());
            if (room && r.command) {
                room->onCommand(id_, *r.command, server_.now());
            } else if (room) {
                ++server_.metrics.messagesRejected;
                room->onRejected(id_, server_.now());
                server_.log("ignored a message from %s: %s", address_, r.error);
                if (++badMessages_ > kMaxBadMessages) {
                    server_.log("closing %s: %s", address_, "too many malformed messages");
                    room->onSocketClosed(id_, server_.now());
                    closeAfterWrites();
                }
            }
        }
        buffer_.consume(buffer_.size());
        doRead();
    }

    void queue(const Frame& f) {
        if (closing_ || failed_) return;
        if (queue_.size() >= kMaxQueuedFrames) {
            server_.log("dropping %s: %s", address_, "it does not keep up with the room's frames");
            failed_ = true;
            beast::get_lowest_layer(ws_).socket().close();
            return;
        }
        queue_.push_back(f);
        if (queue_.size() == 1) {
            // A state or patch is two frames: hold them back until the queue is
            // empty so they leave in one segment.
            cork(true);
            doWrite();
        }
    }

    // Send the oldest queued frame.
    void doWrite() {
        ws_.async_write(asio::buffer(*queue_.front()),
                        beast::bind_front_handler(&WsSession::onWrite, shared_from_this()));
    }

    // Frame sent: the next one, or the close when one is due.
    void onWrite(beast::error_code ec, std::size_t bytes) {
        if (ec) return fail(ec, "write");
        ++server_.metrics.messagesOut;
        server_.metrics.bytesOut += bytes;
        queue_.pop_front();
        if (!queue_.empty()) return doWrite();
        cork(false);
        if (closing_) doClose();
    }

    void cork(bool on) {
        int v = on ? 1 : 0;
        ::setsockopt(beast::get_lowest_layer(ws_).socket().native_handle(), IPPROTO_TCP, TCP_CORK, &v, sizeof v);
    }

    // No more frames will be queued; close with `code` once the queue is empty.
    void closeAfterWrites(std::uint16_t code = RoomHost::kCloseNormal) {
        if (closing_ || failed_) return;
        closing_ = true;
        closeCode_ = code;
        if (queue_.empty()) doClose();
    }

    // Start the closing handshake.
    void doClose() {
        if (closeStarted_) return;
        closeStarted_ = true;
        ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(closeCode_), closeText(closeCode_)),
                        beast::bind_front_handler(&WsSession::onClose, shared_from_this()));
    }

    // Closing handshake done (the read loop ends with "closed").
    void onClose(beast::error_code ec) {
        if (ec) return fail(ec, "close");
    }

    // Server stop or a refused join: whatever did not finish closing in time is cut.
    void cut() {
        if (finished_) return;
        finished_ = true;
        server_.sessions.erase(id_);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

private:
    // The one place where a connection's end becomes a log line and a room call.
    void fail(beast::error_code ec, const char* what) {
        if (finished_) return;
        finished_ = true;
        if (refusedDeadline_) refusedDeadline_->cancel();
        const bool normal = ec == websocket::error::closed || ec == asio::error::operation_aborted ||
                            ec == asio::error::eof || ec == asio::error::connection_reset || closing_;
        if (!normal) server_.log("connection %s ended: %s", address_, std::string(what) + ": " + ec.message());
        if (joined_) {
            if (Room* room = server_.matchmaker.room(roomId_)) room->onSocketClosed(id_, server_.now());
        }
        server_.sessions.erase(id_);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    Server::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::string address_;
    ConnId id_;
    ConnectionCaps::Ticket ticket_; // this connection's place under the caps
    std::string target_;
    std::string roomId_;
    beast::flat_buffer buffer_;
    std::deque<Frame> queue_;
    std::unique_ptr<asio::steady_timer> refusedDeadline_;
    std::uint16_t closeCode_ = RoomHost::kCloseNormal;
    int badMessages_ = 0;
    bool joined_ = false;
    bool closing_ = false;
    bool closeStarted_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

// One HTTP connection: matchmaking requests, health and metrics, or the upgrade to
// a room connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::Impl& server, tcp::socket&& socket, std::string peer, ConnectionCaps::Ticket ticket)
        : server_(server), stream_(std::move(socket)), peer_(std::move(peer)), address_(peer_),
          ticket_(std::move(ticket)) {}

    // Read the next request's line and header fields.
    void doRead() {
        parser_.emplace();
        parser_->header_limit(kMaxHeader);
        parser_->body_limit(kMaxMatchmakeBody);
        stream_.expires_after(std::chrono::seconds(15));
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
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
        // Behind a trusted proxy the player's address is the one it passes on.
        address_ = cluster::resolveClientAddress(peer_, std::string(req["X-Forwarded-For"]), server_.options.trustedProxies);
        if (websocket::is_upgrade(req)) {
            if (server_.stopping) return;
            ConnId id = server_.nextConn++;
            auto ws = std::make_shared<WsSession>(server_, std::move(stream_), address_, id, std::move(ticket_));
            server_.sessions.emplace(id, ws);
            ws->doAccept(parser_->release());
            return;
        }
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    // The whole request: answer it.
    void onRead(beast::error_code ec, std::size_t) {
        if (ec == http::error::body_limit) return refuse(413, R"({"code":4130,"error":"the request body is too large"})");
        if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
            return refuse(400, R"({"code":4002,"error":"the chunked body is malformed"})");
        if (ec) return;
        http::request<http::string_body>& req = parser_->get();
        if (server_.cluster) {
            cluster::ClusterRequest creq{std::string(req.method_string()), std::string(req.target()), req.body(),
                                         std::string(req[cluster::kClusterHeader]),
                                         std::string(req[cluster::kClientHeader]), address_};
            bool keepAlive = req.keep_alive();
            server_.cluster->handle(std::move(creq), [self = shared_from_this(), keepAlive](HttpAnswer a) {
                self->doWrite(a, keepAlive);
            });
            return;
        }
        HttpAnswer a = server_.matchmaker.handle(std::string_view(req.method_string().data(), req.method_string().size()),
                                                 std::string_view(req.target().data(), req.target().size()),
                                                 req.body(), address_, server_.now());
        doWrite(a, req.keep_alive());
    }

    // A request the server will not read further: answer and close.
    void refuse(int status, const char* body) { doWrite(HttpAnswer{status, body}, false); }

    // Send the answer.
    void doWrite(const HttpAnswer& a, bool keepAlive) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.status), 11);
        res->set(http::field::server, "burrowrun-server");
        res->set(http::field::content_type, a.contentType);
        res->set(http::field::access_control_allow_origin, "*");
        res->keep_alive(keepAlive);
        res->body() = a.body;
        res->prepare_payload();
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t n) {
                              self->onWrite(ec, n, keepAlive);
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
};

void Server::Impl::send(ConnId conn, const Frame& frame) {
    auto it = sessions.find(conn);
    if (it == sessions.end()) return;
    if (auto s = it->second.lock()) s->queue(frame);
}

void Server::Impl::closeWith(ConnId conn, std::uint16_t code) {
    auto it = sessions.find(conn);
    if (it == sessions.end()) return;
    if (auto s = it->second.lock()) s->closeAfterWrites(code);
}

// Wait for the next connection.
void Server::Impl::doAccept() {
    acceptor.async_accept(beast::bind_front_handler(&Impl::onAccept, this));
}

// A new connection starts as HTTP.
void Server::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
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
        ConnectionCaps::Ticket ticket;
        const bool proxy = std::find(options.trustedProxies.begin(), options.trustedProxies.end(), address) !=
                           options.trustedProxies.end();
        ConnectionCaps::Admit admit = caps.admit(addressKey(address), ticket, !proxy);
        if (admit != ConnectionCaps::Admit::Ok) {
            refuseConnection(socket, address, admit);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored); // small frames go out at once
            std::make_shared<HttpSession>(*this, std::move(socket), std::move(address), std::move(ticket))->doRead();
        }
    }
    if (!stopping) doAccept();
}

// Over a cap: a short 503 written without waiting (it fits any socket buffer), then
// the socket is closed, so the refusal never holds up the next accept.
void Server::Impl::refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why) {
    const bool address_full = why == ConnectionCaps::Admit::AddressFull;
    const std::string body = address_full
                                 ? R"({"code":5032,"error":"too many connections from this address"})"
                                 : R"({"code":5033,"error":"the server holds as many connections as it can"})";
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: burrowrun-server\r\n"
                               "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ++metrics.connectionsRefused;
    if (refusalsLogged++ < 20 || refusalsLogged % 1000 == 0)
        log("refused a connection from %s: %s", address, address_full ? "too many from this address" : "server full");
}

// Wake up several times per patch period: each room ticks at its own phase.
void Server::Impl::doTick() {
    const auto period = std::chrono::microseconds(1000000 / std::max(1, options.patchRateHz));
    nextTick += std::min<std::chrono::microseconds>(period / 10, std::chrono::milliseconds(5));
    auto t = std::chrono::steady_clock::now();
    if (nextTick < t) nextTick = t; // fell behind: do not try to catch up in a burst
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
    doTick();
}

void Server::Impl::shutdown() {
    if (stopping) return;
    stopping = true;
    log("shutting down: closing %s rooms%s", std::to_string(matchmaker.roomCount()));
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    timer.cancel();
    signals.cancel();
    if (cluster) cluster->stop();
    matchmaker.shutdown(); // queues the closing handshakes
    // Sockets that do not finish closing in time are cut.
    stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    waitClosed();
}

// Stop the loop once every connection has finished closing, or at the deadline.
void Server::Impl::waitClosed() {
    if (sessions.empty() || std::chrono::steady_clock::now() >= stopDeadline) {
        io.stop();
        return;
    }
    timer.expires_after(std::chrono::milliseconds(20));
    timer.async_wait([this](beast::error_code) { waitClosed(); });
}

Server::Server(const ServerOptions& options, const MapSet& maps) : impl_(std::make_unique<Impl>(options, maps)) {
    if (options.quiet) setServerLogQuiet(true);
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
        c.advertise = options.advertise.empty() ? "127.0.0.1:" + std::to_string(port()) : options.advertise;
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
        impl_->cluster = std::make_unique<cluster::ClusterNode>(impl_->io, std::move(c), impl_->matchmaker,
                                                                impl_->metrics, [s = impl_.get()] { return s->now(); });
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

unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }
const std::string& Server::processId() const { return impl_->matchmaker.processId(); }
int Server::maxConnections() const { return impl_->caps.total(); }
const Metrics& Server::metrics() const { return impl_->metrics; }

void Server::run() {
    Impl& s = *impl_;
    if (s.options.handleSignals) s.doSignals();
    if (s.cluster) s.cluster->start();
    s.doAccept();
    s.nextTick = std::chrono::steady_clock::now();
    s.doTick();
    s.io.run();
    // Cut the connections that did not finish closing, and let their handlers
    // run out on this thread.
    auto open = std::move(s.sessions);
    s.sessions.clear();
    for (auto& [id, weak] : open)
        if (auto ws = weak.lock()) ws->cut();
    s.io.restart();
    s.io.poll();
}

void Server::stop() {
    asio::post(impl_->io, [this] { impl_->shutdown(); });
}

} // namespace server
