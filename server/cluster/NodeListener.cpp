#include "server/cluster/NodeListener.h"

#include "server/ServerLog.h"
#include "server/cluster/LogBudget.h"
#include "server/cluster/NodeRequest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <stdexcept>
#include <type_traits>

namespace server::cluster {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kRequestDeadline = std::chrono::seconds(5);
constexpr std::size_t kMaxRequestBody = 64 * 1024;

} // namespace

struct NodeListener::Impl : std::enable_shared_from_this<NodeListener::Impl> {
    Impl(asio::io_context& io, TlsContextPtr tls, bool admin) : io(io), acceptor(io), tls(std::move(tls)), admin(admin)
    {
    }

    void doAccept();
    void refusedHandshake(const std::string& peer, const std::string& why);

    asio::io_context& io;
    tcp::acceptor acceptor;
    TlsContextPtr tls; // empty: plain HTTP (the admin port)
    bool admin;        // its requests are marked as the operator's
    Handler handler;
    bool stopped = false;
    std::uint64_t failures = 0;
    LogBudget log{5, std::chrono::seconds(10)};
};

namespace {

// One connection: the TLS handshake (on the node port), one request, one answer.
// Stream is beast::ssl_stream<beast::tcp_stream> or, on the admin port, beast::tcp_stream.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Session(std::shared_ptr<NodeListener::Impl> owner, tcp::socket socket)
        : owner_(std::move(owner)), stream_(make(socket))
    {
        boost::system::error_code ec;
        auto ep = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
        peer_ = ec ? std::string("unknown") : ep.address().to_string();
    }

    void start()
    {
        beast::get_lowest_layer(stream_).expires_after(kRequestDeadline);
        if constexpr (kTls)
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    beast::bind_front_handler(&Session::onHandshake, this->shared_from_this()));
        else
            onHandshake({});
    }

private:
    Stream make(tcp::socket& socket)
    {
        if constexpr (kTls)
            return Stream(std::move(socket), *owner_->tls);
        else
            return Stream(std::move(socket));
    }

    void onHandshake(beast::error_code ec)
    {
        if (ec) {
            std::string why = ec.message();
            if constexpr (kTls) {
                const long verify = SSL_get_verify_result(stream_.native_handle());
                if (verify != X509_V_OK)
                    why += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
            }
            return owner_->refusedHandshake(peer_, why);
        }
        parser_.body_limit(kMaxRequestBody);
        http::async_read(stream_, buffer_, parser_,
                         beast::bind_front_handler(&Session::onRead, this->shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec)
            return;
        auto& req = parser_.get();
        ClusterRequest creq{std::string(req.method_string()), std::string(req.target()),       std::move(req.body()),
                            std::string(req[kClusterHeader]), std::string(req[kClientHeader]), peer_};
        creq.overTls = kTls;
        creq.admin = owner_->admin;
        owner_->handler(std::move(creq),
                        [self = this->shared_from_this()](HttpAnswer a) { self->answer(std::move(a)); });
    }

    void answer(HttpAnswer a)
    {
        res_.result(static_cast<unsigned>(a.status));
        res_.version(11);
        res_.set(http::field::content_type, a.contentType);
        res_.keep_alive(false);
        res_.body() = std::move(a.body);
        res_.prepare_payload();
        beast::get_lowest_layer(stream_).expires_after(kRequestDeadline);
        http::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code, std::size_t) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    std::shared_ptr<NodeListener::Impl> owner_;
    Stream stream_;
    std::string peer_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> res_;
};

} // namespace

void NodeListener::Impl::doAccept()
{
    acceptor.async_accept([self = shared_from_this()](const boost::system::error_code& ec, tcp::socket socket) {
        if (self->stopped)
            return;
        if (ec) {
        } else if (self->tls) {
            std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(self, std::move(socket))->start();
        } else {
            std::make_shared<Session<beast::tcp_stream>>(self, std::move(socket))->start();
        }
        self->doAccept();
    });
}

// A caller without the cluster's certificate: counted, logged within a budget.
void NodeListener::Impl::refusedHandshake(const std::string& peer, const std::string& why)
{
    ++failures;
    std::uint64_t leftOut = 0;
    if (!log.take(LogBudget::Clock::now(), leftOut))
        return;
    serverLogAt(LogLevel::Warning, "cluster: TLS handshake from %s refused: %s%s", peer.c_str(), why.c_str(),
                leftOut ? (" (" + std::to_string(leftOut) + " similar lines left out)").c_str() : "");
}

NodeListener::NodeListener(asio::io_context& io, const std::string& address, TlsContextPtr tls, bool admin)
    : impl_(std::make_shared<Impl>(io, std::move(tls), admin))
{
    std::string host;
    unsigned short port = 0;
    if (address.size() > 2 && address.substr(address.size() - 2) == ":0") {
        host = address.substr(0, address.size() - 2);
        if (host.size() > 1 && host.front() == '[')
            host = host.substr(1, host.size() - 2);
    } else if (!splitHostPort(address, host, port)) {
        throw std::runtime_error("the listening address \"" + address + "\" is not IP:PORT");
    }
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(host, ec);
    if (ec)
        throw std::runtime_error("a listening address wants an IP address, not \"" + host + "\"");
    const tcp::endpoint ep(ip, port);
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec)
        a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        a.bind(ep, ec);
    if (!ec)
        a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error(std::string("cannot listen ") + (admin ? "for the operator" : "for the other nodes") +
                                 " on " + address + ": " + ec.message());
}

void NodeListener::start(Handler handler)
{
    impl_->handler = std::move(handler);
    impl_->doAccept();
}

NodeListener::~NodeListener() { stop(); }

unsigned short NodeListener::port() const
{
    boost::system::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void NodeListener::stop()
{
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

std::uint64_t NodeListener::handshakeFailures() const { return impl_->failures; }

} // namespace server::cluster
