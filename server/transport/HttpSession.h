// HttpSession: one HTTP connection before any WebSocket upgrade. It reads each
// request within its deadline (shorter while the server is under connection
// pressure, when the oldest unfinished requests of the same address and network
// make room for it), refuses what cannot be read safely (413, 414, 431, an
// ambiguous length), resolves the player's address behind a trusted proxy,
// answers from the page when the host has one, and otherwise hands the request to
// the host and writes its answer. A valid upgrade request gives the socket, the
// handshake answer and any bytes read past the request to the host.
//
// Used by the event loops (HttpHost). Loop thread only: the loop the connection
// was given to; every handler runs there.
#pragma once

#include "server/transport/ConnectionCaps.h"
#include "server/transport/HttpAnswer.h"
#include "server/transport/UnfinishedRequests.h"
#include "server/web/StaticSite.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

// How the sessions of one server read and answer.
struct HttpSettings {
    double requestSeconds = 15;       // a request must be read whole this soon
    double responseStallSeconds = 20; // an answer goes on while the peer takes some every this often
    std::size_t bodyLimit = 4096;     // larger request bodies get 413
    int maxUnfinishedPerAddress = 0;  // under pressure: what an address and a network may keep unfinished
    int maxUnfinishedPerNetwork = 0;
    std::vector<std::string> trustedProxies; // peers whose X-Forwarded-For is believed
    bool keepHeaders = false;                // pass the header fields on with each request (cluster mode)
};

// What a session needs from the loop that runs it.
class HttpHost {
public:
    virtual ~HttpHost() = default;
    virtual boost::asio::io_context& httpContext() = 0;
    virtual bool httpStopping() const = 0; // no new requests are read and no upgrades made
    virtual const HttpSettings& httpSettings() const = 0;
    virtual ConnectionCaps& connectionCaps() = 0;
    virtual UnfinishedRequests& unfinishedRequests() = 0;
    virtual std::shared_ptr<const StaticSite> site() const = 0; // null: no page
    // A request read whole that the page did not answer; `done` runs on this loop.
    virtual void route(HttpRequest request, std::function<void(HttpAnswer)> done) = 0;
    // A valid upgrade: the socket, the 101 answer to send, the bytes read past the
    // request, its target and the player's address.
    virtual void upgraded(boost::asio::ip::tcp::socket socket, std::string answer, std::string early,
                          std::string target, std::string address, ConnectionCaps::Ticket ticket) = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(HttpHost& host, boost::asio::ip::tcp::socket&& socket, std::string peer, ConnectionCaps::Ticket ticket);
    ~HttpSession();

    // Read the next request's line and header fields.
    void doRead();

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void cut();
    void onHeader(boost::beast::error_code ec, std::size_t);
    void finished();
    void onRead(boost::beast::error_code ec, std::size_t);
    void upgrade(const Request& req);
    void refuse(protocol::ErrorCode code, const char* text);
    void doWrite(const HttpAnswer& a, bool keepAlive, bool wantVersion = false);
    void doWritePage(const StaticAnswer& a, bool keepAlive);
    template <class Response, class Serializer>
    void writePagePart(std::shared_ptr<Response> res, std::shared_ptr<Serializer> serializer, bool keepAlive);
    void onWrite(boost::beast::error_code ec, std::size_t, bool keepAlive);

    HttpHost& host_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::string peer_;                      // the TCP peer
    std::string address_;                   // the player's address (the peer, or what a trusted proxy names)
    ConnectionCaps::Ticket ticket_;         // this connection's place under the caps
    std::string key_, network_;             // the peer's address key and network, for the unfinished count
    UnfinishedRequests::Id unfinished_ = 0; // while a request is being read
};

} // namespace server
