/*
 * Sends one HTTP POST over its own TCP connection and reports the outcome through a callback.
 * postToNode checks the address, builds the request and passes both to an Exchange, whose handlers
 * form a chain of resolve, connect, write and read. A step that fails ends the chain in finish, so
 * network failures and a bad address both reach the caller as status 0 with a reason. The handler
 * waiting for the next step holds the reference that keeps the Exchange alive.
 */
#include "server/cluster/NodeRequest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <charconv>
#include <memory>

namespace server::cluster {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// 65536 bytes; a longer body makes the read fail, so the caller gets an error and no partial body.
constexpr std::size_t kMaxAnswerBody = 64 * 1024;

class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::io_context& io, std::chrono::milliseconds deadline, std::function<void(NodeAnswer)> done)
        : resolver_(io), stream_(io), deadline_(deadline), done_(std::move(done)) {}

    // Needs a shared_ptr owner already in place, because shared_from_this() is bound into the
    // first handler.
    void start(const std::string& host, unsigned short port, http::request<http::string_body> req) {
        req_ = std::move(req);
        // Set once for the stream, so connect, write and read share one time budget instead of
        // each getting a fresh one.
        stream_.expires_after(deadline_);
        resolver_.async_resolve(host, std::to_string(port),
                                beast::bind_front_handler(&Exchange::onResolve, shared_from_this()));
    }

private:
    // Host known: connect within the deadline.
    void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ec) return finish("cannot resolve the node: " + ec.message());
        stream_.async_connect(results, beast::bind_front_handler(&Exchange::onConnect, shared_from_this()));
    }

    // Connected: send the request.
    void onConnect(beast::error_code ec, const tcp::endpoint&) {
        if (ec) return finish("cannot reach the node: " + ec.message());
        http::async_write(stream_, req_, beast::bind_front_handler(&Exchange::onWrite, shared_from_this()));
    }

    // Request sent: read the answer.
    void onWrite(beast::error_code ec, std::size_t) {
        if (ec) return finish("sending to the node failed: " + ec.message());
        // Has to be set before the read begins, since the parser applies it while the answer comes
        // in.
        parser_.body_limit(kMaxAnswerBody);
        http::async_read(stream_, buffer_, parser_, beast::bind_front_handler(&Exchange::onRead, shared_from_this()));
    }

    // Answer read: hand it over.
    void onRead(beast::error_code ec, std::size_t) {
        if (ec) return finish("no answer from the node: " + ec.message());
        NodeAnswer a;
        // An HTTP error status such as 503 is still an answer: it is passed on with its body, and
        // error stays empty.
        a.status = static_cast<int>(parser_.get().result_int());
        a.body = std::move(parser_.get().body());
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        done_(std::move(a));
    }

    void finish(std::string why) {
        if (why.find("timed out") != std::string::npos || why.find("Operation canceled") != std::string::npos)
            why += " (deadline " + std::to_string(deadline_.count()) + " ms)";
        NodeAnswer a;
        a.error = std::move(why);
        done_(std::move(a));
    }

    tcp::resolver resolver_;
    beast::tcp_stream stream_;
    std::chrono::milliseconds deadline_;
    std::function<void(NodeAnswer)> done_;
    // A member because async_write only refers to the request, which must stay in place until
    // onWrite runs.
    http::request<http::string_body> req_;
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
};

} // namespace

// The last colon separates the port, so "[::1]:7000" splits at index 5 into host "::1" and port
// 7000. On false, host may already have been overwritten; port is written only once it has passed
// its checks.
bool splitHostPort(const std::string& address, std::string& host, unsigned short& port) {
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) return false;
    host = address.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    unsigned v = 0;
    const char* b = address.data() + colon + 1;
    const char* e = address.data() + address.size();
    auto [end, ec] = std::from_chars(b, e, v);
    // The digits must reach the end of the text: "80x" stops early and "65536" is out of range, so
    // both are refused.
    if (ec != std::errc() || end != e || v == 0 || v > 65535) return false;
    port = static_cast<unsigned short>(v);
    return !host.empty();
}

void postToNode(asio::io_context& io, const std::string& address, const std::string& target, const std::string& body,
                std::vector<std::pair<std::string, std::string>> headers, std::chrono::milliseconds deadline,
                std::function<void(NodeAnswer)> done) {
    std::string host;
    unsigned short port = 0;
    if (!splitHostPort(address, host, port)) {
        NodeAnswer a;
        a.error = "bad node address \"" + address + "\"";
        // Posted, not called here, so that done does not run before postToNode has returned, just
        // as with a real exchange.
        asio::post(io, [done = std::move(done), a = std::move(a)]() mutable { done(std::move(a)); });
        return;
    }
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, address);
    req.set(http::field::content_type, "application/json");
    // set() replaces a field of the same name, so a caller's header wins over the two above.
    for (auto& [k, v] : headers) req.set(k, v);
    req.keep_alive(false);
    req.body() = body;
    // Must follow the body assignment, as it derives Content-Length from the body.
    req.prepare_payload();
    std::make_shared<Exchange>(io, deadline, std::move(done))->start(host, port, std::move(req));
}

} // namespace server::cluster
