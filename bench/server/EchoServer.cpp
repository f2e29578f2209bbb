#include "bench/server/EchoServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
    explicit EchoSession(tcp::socket s) : ws_(std::move(s)) {}
    // Accept the upgrade.
    void doAccept()
    {
        ws_.binary(true);
        ws_.async_accept(beast::bind_front_handler(&EchoSession::onAccept, shared_from_this()));
    }
    void onAccept(beast::error_code ec)
    {
        if (ec)
            return;
        doRead();
    }
    // Read one message.
    void doRead() { ws_.async_read(buf_, beast::bind_front_handler(&EchoSession::onRead, shared_from_this())); }
    // Echo it.
    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec)
            return;
        ws_.async_write(buf_.data(), beast::bind_front_handler(&EchoSession::onWrite, shared_from_this()));
    }
    // Then read the next.
    void onWrite(beast::error_code ec, std::size_t)
    {
        if (ec)
            return;
        buf_.consume(buf_.size());
        doRead();
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buf_;
};

} // namespace

struct EchoServer::Impl {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    void doAccept()
    {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket s) {
            if (ec)
                return;
            beast::error_code ignored;
            s.set_option(tcp::no_delay(true), ignored);
            std::make_shared<EchoSession>(std::move(s))->doAccept();
            doAccept();
        });
    }
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {}
EchoServer::~EchoServer() = default;
unsigned short EchoServer::port() const { return impl_->acceptor.local_endpoint().port(); }
void EchoServer::run()
{
    impl_->doAccept();
    impl_->io.run();
}
void EchoServer::stop()
{
    asio::post(impl_->io, [this] { impl_->io.stop(); });
}

} // namespace bench
