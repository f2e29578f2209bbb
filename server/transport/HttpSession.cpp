#include "server/transport/HttpSession.h"

#include "server/matchmaking/AddressKey.h"
#include "server/transport/ClientAddress.h"
#include "server/transport/WsHandshake.h"

#include <boost/asio/post.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr std::size_t kMaxTarget = 2048; // longer request targets get 414
constexpr std::size_t kMaxHeader = 8192; // request line and header fields together; beyond: 414 or 431
// Past the connections' pressure mark a request must be read whole this soon.
constexpr double kRequestSecondsUnderPressure = 3;

std::chrono::steady_clock::duration durationOf(double s)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
} // namespace

HttpSession::HttpSession(HttpHost& host, tcp::socket&& socket, std::string peer, ConnectionCaps::Ticket ticket)
    : host_(host), stream_(std::move(socket)), peer_(std::move(peer)), address_(peer_), ticket_(std::move(ticket)),
      key_(addressKey(peer_)), network_(networkKey(peer_))
{
}

HttpSession::~HttpSession()
{
    if (unfinished_)
        host_.unfinishedRequests().finish(unfinished_);
}

// Until the request is read whole the connection is an unfinished one: past the
// pressure mark the oldest of those from this address and network make room for
// it, and it has less time.
void HttpSession::doRead()
{
    const HttpSettings& settings = host_.httpSettings();
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    parser_->body_limit(settings.bodyLimit);
    const bool pressure = host_.connectionCaps().underPressure();
    if (pressure && !isTrustedProxy(peer_, settings.trustedProxies)) {
        for (auto& close : host_.unfinishedRequests().makeRoom(key_, network_, settings.maxUnfinishedPerAddress,
                                                               settings.maxUnfinishedPerNetwork))
            close();
    }
    if (!unfinished_)
        unfinished_ =
            host_.unfinishedRequests().add(key_, network_, [io = &host_.httpContext(), weak = weak_from_this()] {
                asio::post(*io, [weak] {
                    if (auto self = weak.lock())
                        self->cut();
                });
            });
    const double seconds = settings.requestSeconds;
    stream_.expires_after(durationOf(pressure ? std::min(seconds, kRequestSecondsUnderPressure) : seconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
}

// Closed to make room for newer connections while its request was unfinished.
void HttpSession::cut()
{
    unfinished_ = 0;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

// The header: refuse what cannot be read safely, upgrade, or read the body.
void HttpSession::onHeader(beast::error_code ec, std::size_t)
{
    if (ec == http::error::header_limit) {
        // The parser keeps the request line once it has read it whole: without
        // a target, the line alone was too long (414), else the fields (431).
        if (parser_->get().target().empty())
            return refuse(protocol::kTargetTooLong, "the request line is too long");
        return refuse(protocol::kHeadersTooLarge, "the request header fields are too large");
    }
    if (ec == http::error::body_limit)
        return refuse(protocol::kBodyTooLarge, "the request body is too large");
    if (ec == http::error::bad_transfer_encoding || ec == http::error::bad_content_length)
        return refuse(protocol::kBadFraming, "conflicting or unknown Transfer-Encoding or Content-Length");
    if (ec)
        return; // closed, timed out or garbage: nothing to answer
    Request& req = parser_->get();
    if (req.target().size() > kMaxTarget)
        return refuse(protocol::kTargetTooLong, "the request target is too long");
    // Only a lone "chunked" is understood, and never together with a length:
    // anything else could be read differently by a proxy in front.
    const auto te = req.find(http::field::transfer_encoding);
    if (te != req.end() &&
        (!beast::iequals(te->value(), "chunked") || req.find(http::field::content_length) != req.end() ||
         req.count(http::field::transfer_encoding) > 1))
        return refuse(protocol::kBadFraming, "conflicting or unknown Transfer-Encoding or Content-Length");
    // Behind a trusted proxy the player's address is the one it passes on: the
    // right-most entry over every X-Forwarded-For line, since a proxy may append
    // a line of its own after the lines the client wrote.
    std::string forwarded;
    for (auto [it, end] = req.equal_range("X-Forwarded-For"); it != end; ++it) {
        if (!forwarded.empty())
            forwarded += ',';
        forwarded.append(it->value().data(), it->value().size());
    }
    address_ = resolveClientAddress(peer_, forwarded, host_.httpSettings().trustedProxies);
    if (websocket::is_upgrade(req)) {
        finished();
        return upgrade(req);
    }
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
}

// The request is read whole: it no longer counts as unfinished.
void HttpSession::finished()
{
    if (unfinished_)
        host_.unfinishedRequests().finish(std::exchange(unfinished_, 0));
}

// The whole request: the page answers it, or the host.
void HttpSession::onRead(beast::error_code ec, std::size_t)
{
    finished();
    if (ec == http::error::body_limit)
        return refuse(protocol::kBodyTooLarge, "the request body is too large");
    if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
        return refuse(protocol::kBadChunkedBody, "the chunked body is malformed");
    if (ec)
        return;
    Request& req = parser_->get();
    if (auto site = host_.site()) {
        auto field = [&req](http::field f) {
            const auto v = req[f];
            return std::string_view(v.data(), v.size());
        };
        const StaticRequest request{std::string_view(req.method_string().data(), req.method_string().size()),
                                    std::string_view(req.target().data(), req.target().size()),
                                    field(http::field::accept_encoding),
                                    field(http::field::if_none_match),
                                    field(http::field::range),
                                    field(http::field::if_range)};
        if (auto page = site->answer(request))
            return doWritePage(*page, req.keep_alive());
    }
    HttpRequest request{
        std::string(req.method_string()), std::string(req.target()), std::move(req.body()), address_, {}};
    if (host_.httpSettings().keepHeaders)
        for (const auto& f : req)
            request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    const bool keepAlive = req.keep_alive();
    host_.route(std::move(request),
                [self = shared_from_this(), keepAlive](HttpAnswer a) { self->doWrite(a, keepAlive); });
}

// A valid upgrade request hands the socket to the host; the answer and every
// frame after it are the room connection's, not Beast's.
void HttpSession::upgrade(const Request& req)
{
    if (host_.httpStopping())
        return;
    auto key = req[http::field::sec_websocket_key];
    if (req.method() != http::verb::get || key.size() != 24) {
        return doWrite(refusal(protocol::kBadUpgrade, "bad WebSocket upgrade request"), false);
    }
    if (req[http::field::sec_websocket_version] != "13") {
        return doWrite(refusal(protocol::kWebSocketVersion, "WebSocket version 13 is required"), false, true);
    }
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         wsAcceptKey(std::string_view(key.data(), key.size())) + "\r\n\r\n";
    host_.upgraded(stream_.release_socket(), std::move(answer), beast::buffers_to_string(buffer_.data()),
                   std::string(req.target()), address_, std::move(ticket_));
}

// A request the server will not read further: answer and close.
void HttpSession::refuse(protocol::ErrorCode code, const char* text) { doWrite(refusal(code, text), false); }

void HttpSession::doWrite(const HttpAnswer& a, bool keepAlive, bool wantVersion)
{
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.status), 11);
    if (wantVersion)
        res->set(http::field::sec_websocket_version, "13");
    res->set(http::field::server, "burrowrun-server");
    res->set(http::field::content_type, a.contentType);
    res->set(http::field::access_control_allow_origin, "*");
    res->keep_alive(keepAlive);
    res->body() = a.body;
    res->prepare_payload();
    // The request's read deadline ends here.
    stream_.expires_after(durationOf(host_.httpSettings().responseStallSeconds));
    http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t n) {
        self->onWrite(ec, n, keepAlive);
    });
}

// A file of the browser client's page (its bytes stay in the site). However slow
// the link, the answer goes on as long as the peer keeps taking bytes: each write
// has its own stall deadline, the whole answer none.
void HttpSession::doWritePage(const StaticAnswer& a, bool keepAlive)
{
    using Body = http::span_body<const char>;
    auto res = std::make_shared<http::response<Body>>(static_cast<http::status>(a.status), 11);
    res->set(http::field::server, "burrowrun-server");
    if (a.status != 304)
        res->set(http::field::content_type, a.contentType);
    for (const auto& [name, value] : a.headers)
        res->set(name, value);
    res->keep_alive(keepAlive);
    if (a.headOnly) {
        res->body() = Body::value_type(a.body.data(), 0);
        res->prepare_payload();
        if (a.status != 304)
            res->content_length(a.body.size());
    } else {
        res->body() = Body::value_type(a.body.data(), a.body.size());
        res->prepare_payload();
    }
    auto serializer = std::make_shared<http::response_serializer<Body>>(*res);
    writePagePart(std::move(res), std::move(serializer), keepAlive);
}

template <class Response, class Serializer>
void HttpSession::writePagePart(std::shared_ptr<Response> res, std::shared_ptr<Serializer> serializer, bool keepAlive)
{
    stream_.expires_after(durationOf(host_.httpSettings().responseStallSeconds));
    http::async_write_some(stream_, *serializer,
                           [self = shared_from_this(), res, serializer, site = host_.site(),
                            keepAlive](beast::error_code ec, std::size_t n) {
                               if (ec || serializer->is_done())
                                   return self->onWrite(ec, n, keepAlive);
                               self->writePagePart(res, serializer, keepAlive);
                           });
}

// Answer sent: read the next request or close.
void HttpSession::onWrite(beast::error_code ec, std::size_t, bool keepAlive)
{
    if (ec)
        return;
    if (keepAlive && !host_.httpStopping())
        return doRead();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

} // namespace server
