#include "server/cluster/NodeRequest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <charconv>
#include <memory>
#include <type_traits>

namespace server::cluster {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// 65536 bytes; a longer body makes the read fail, so the caller gets an error and no partial body.
constexpr std::size_t kMaxAnswerBody = 64 * 1024;

// One exchange over a plain or a TLS stream; Stream is beast::tcp_stream or
// beast::ssl_stream<beast::tcp_stream>.
template <class Stream>
class Exchange : public std::enable_shared_from_this<Exchange<Stream>> {
public:
    template <class... StreamArgs>
    Exchange(asio::io_context& io, std::chrono::milliseconds deadline, std::function<void(NodeAnswer)> done,
             StreamArgs&&... streamArgs)
        : resolver_(io), stream_(std::forward<StreamArgs>(streamArgs)...), deadline_(deadline), done_(std::move(done))
    {
    }

    void start(const std::string& host, unsigned short port, http::request<http::string_body> req,
               TlsContextPtr context = nullptr)
    {
        req_ = std::move(req);
        context_ = std::move(context);
        host_ = host;
        beast::get_lowest_layer(stream_).expires_after(deadline_);
        resolver_.async_resolve(host, std::to_string(port),
                                beast::bind_front_handler(&Exchange::onResolve, this->shared_from_this()));
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // Host known: connect within the deadline.
    void onResolve(beast::error_code ec, tcp::resolver::results_type results)
    {
        if (ec)
            return finish("cannot resolve the node: " + ec.message());
        beast::get_lowest_layer(stream_).async_connect(
            results, beast::bind_front_handler(&Exchange::onConnect, this->shared_from_this()));
    }

    // Connected: over TLS, prove both ends first; then send the request.
    void onConnect(beast::error_code ec, const tcp::endpoint&)
    {
        if (ec)
            return finish("cannot reach the node: " + ec.message());
        if constexpr (kTls) {
            boost::system::error_code notAddress;
            asio::ip::make_address(host_, notAddress);
            if (notAddress)
                SSL_set_tlsext_host_name(stream_.native_handle(), host_.c_str());
            stream_.set_verify_callback(asio::ssl::host_name_verification(host_));
            stream_.async_handshake(asio::ssl::stream_base::client,
                                    beast::bind_front_handler(&Exchange::onTls, this->shared_from_this()));
        } else {
            send();
        }
    }

    void onTls(beast::error_code ec)
    {
        if (ec) {
            std::string why = ec.message();
            if constexpr (kTls) {
                const long verify = SSL_get_verify_result(stream_.native_handle());
                if (verify != X509_V_OK)
                    why += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            }
            return finish("TLS with the node failed: " + why);
        }
        send();
    }

    void send()
    {
        http::async_write(stream_, req_, beast::bind_front_handler(&Exchange::onWrite, this->shared_from_this()));
    }

    // Request sent: read the answer.
    void onWrite(beast::error_code ec, std::size_t)
    {
        if (ec)
            return finish("sending to the node failed: " + ec.message());
        parser_.body_limit(kMaxAnswerBody);
        http::async_read(stream_, buffer_, parser_,
                         beast::bind_front_handler(&Exchange::onRead, this->shared_from_this()));
    }

    // Answer read: hand it over. The connection is closed without a TLS goodbye: the
    // request said Connection: close and the answer is complete.
    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec)
            return finish("no answer from the node: " + ec.message());
        NodeAnswer a;
        a.status = static_cast<int>(parser_.get().result_int());
        a.body = std::move(parser_.get().body());
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        done_(std::move(a));
    }

    void finish(std::string why)
    {
        if (why.find("timed out") != std::string::npos || why.find("Operation canceled") != std::string::npos)
            why += " (deadline " + std::to_string(deadline_.count()) + " ms)";
        NodeAnswer a;
        a.error = std::move(why);
        done_(std::move(a));
    }

    TlsContextPtr context_; // the stream's TLS settings, held for as long as the stream
    tcp::resolver resolver_;
    Stream stream_;
    std::string host_;
    std::chrono::milliseconds deadline_;
    std::function<void(NodeAnswer)> done_;
    // A member because async_write only refers to the request, which must stay in place until
    // onWrite runs.
    http::request<http::string_body> req_;
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
};

} // namespace

bool splitHostPort(const std::string& address, std::string& host, unsigned short& port)
{
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size())
        return false;
    host = address.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    }
    unsigned v = 0;
    const char* b = address.data() + colon + 1;
    const char* e = address.data() + address.size();
    auto [end, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || end != e || v == 0 || v > 65535)
        return false;
    port = static_cast<unsigned short>(v);
    return !host.empty();
}

void postToNode(asio::io_context& io, const std::string& address, const std::string& target, const std::string& body,
                std::vector<std::pair<std::string, std::string>> headers, std::chrono::milliseconds deadline,
                std::function<void(NodeAnswer)> done, const TlsContextPtr& tls)
{
    std::string host;
    unsigned short port = 0;
    if (!splitHostPort(address, host, port)) {
        NodeAnswer a;
        a.error = "bad node address \"" + address + "\"";
        asio::post(io, [done = std::move(done), a = std::move(a)]() mutable { done(std::move(a)); });
        return;
    }
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, address);
    req.set(http::field::content_type, "application/json");
    for (auto& [k, v] : headers)
        req.set(k, v);
    req.keep_alive(false);
    req.body() = body;
    req.prepare_payload();
    if (tls) {
        std::make_shared<Exchange<beast::ssl_stream<beast::tcp_stream>>>(io, deadline, std::move(done), io, *tls)
            ->start(host, port, std::move(req), tls);
    } else {
        std::make_shared<Exchange<beast::tcp_stream>>(io, deadline, std::move(done), io)
            ->start(host, port, std::move(req));
    }
}

} // namespace server::cluster
