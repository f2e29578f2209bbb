#include "engine/net/WebSocket.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/net/Url.h"
#include "engine/net/detail/NetworkContext.h"
#include "engine/net/detail/Tls.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <optional>

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
std::atomic<long long> gConnectTimeoutMs{10000};
std::atomic<long long> gCloseTimeoutMs{5000};
}

void WebSocket::setConnectTimeout(std::chrono::milliseconds timeout) { gConnectTimeoutMs = timeout.count(); }
void WebSocket::setCloseTimeout(std::chrono::milliseconds timeout) { gCloseTimeoutMs = timeout.count(); }

const char* toString(WebSocket::ErrorKind kind)
{
    switch (kind) {
    case WebSocket::ErrorKind::TIME_OUT:
        return "TIME_OUT";
    case WebSocket::ErrorKind::CONNECTION_FAILURE:
        return "CONNECTION_FAILURE";
    case WebSocket::ErrorKind::UNKNOWN:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

// The handle's half of the session: queued notifications check `owner` (main thread
// only) so nothing reaches a WebSocket that was deleted meanwhile.
struct WebSocket::Link {
    WebSocket* owner = nullptr;
};

// The network-thread half of one socket. Every member runs on the network thread.
struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    explicit Impl(std::shared_ptr<Link> link, Url url) : link_(std::move(link)), url_(std::move(url)) {}
    virtual ~Impl() = default;

    virtual void run() = 0;
    virtual void write(std::string bytes) = 0;
    // Orderly close requested by the owner (or by its destructor).
    virtual void close() = 0;

protected:
    // Queues a notification for the main thread.
    template <class F>
    void notify(F f)
    {
        MainQueue::instance().post([link = link_, f = std::move(f)]() mutable {
            if (link->owner)
                f(*link->owner);
        });
    }

    void notifyOpened() { notify([](WebSocket& ws) { ws.deliverOpened(); }); }

    void notifyFrame(std::string bytes, bool binary)
    {
        const auto at = std::chrono::steady_clock::now();
        notify([bytes = std::move(bytes), binary, at](WebSocket& ws) {
            Frame frame;
            frame.bytes = bytes.data();
            frame.length = bytes.size();
            frame.binary = binary;
            frame.receivedAt = at;
            ws.deliverFrame(frame);
        });
    }

    // The single place where the end of a socket becomes a log line and notifications:
    // an optional error, then the close. Runs at most once.
    void finish(std::optional<ErrorKind> error, const boost::system::error_code& cause = {})
    {
        if (finished_)
            return;
        finished_ = true;
        if (error) {
            engine::log("WebSocket %s://%s:%s%s: %s (%s)", url_.scheme.c_str(), url_.host.c_str(), url_.port.c_str(),
                        url_.target.c_str(), toString(*error), cause ? cause.message().c_str() : "no detail");
            notify([kind = *error](WebSocket& ws) { ws.deliverError(kind); });
        }
        notify([](WebSocket& ws) { ws.deliverClosed(); });
    }

    std::shared_ptr<Link> link_;
    Url url_;
    bool finished_ = false;
};

namespace {

template <bool Tls>
class WsSession final : public WebSocket::Impl {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    WsSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile)
        : Impl(std::move(link), std::move(url)),
          caFile_(std::move(caFile)),
          resolver_(detail::networkContext()),
          deadline_(detail::networkContext()),
          ws_(makeStream())
    {
    }

    void run() override
    {
        ws_.read_message_max(WebSocket::kMaxMessageBytes);
        ws_.binary(true);
        ws_.auto_fragment(false);
        if (tlsFailed_) {
            finish(WebSocket::ErrorKind::CONNECTION_FAILURE, asio::error::invalid_argument);
            return;
        }
        deadline_.expires_after(std::chrono::milliseconds(gConnectTimeoutMs.load()));
        deadline_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_deadline(ec); });
        do_resolve();
    }

    void write(std::string bytes) override
    {
        if (!open_ || closing_)
            return;
        queue_.push_back(std::move(bytes));
        if (queue_.size() == 1)
            do_write();
    }

    void close() override
    {
        if (closing_ || finished_)
            return;
        closing_ = true;
        if (!open_) {
            // Still connecting: abandon the attempt.
            cancelAll();
            return;
        }
        // A peer that never answers the close (or a dead link that never drains the
        // queue) must not keep the session alive: drop the socket after a while.
        deadline_.expires_after(std::chrono::milliseconds(gCloseTimeoutMs.load()));
        deadline_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_close_deadline(ec); });
        if (queue_.empty())
            do_close();
        // Otherwise on_write closes once the queued frames are out.
    }

private:
    std::shared_ptr<WsSession> sharedSelf() { return std::static_pointer_cast<WsSession>(shared_from_this()); }

    websocket::stream<Next> makeStream()
    {
        if constexpr (Tls) {
            try {
                detail::configureTlsClient(tls_, caFile_);
            } catch (const std::exception&) {
                tlsFailed_ = true;
            }
            return websocket::stream<Next>(detail::networkContext(), tls_);
        } else {
            return websocket::stream<Next>(detail::networkContext());
        }
    }

    void cancelAll()
    {
        beast::error_code ignored;
        deadline_.cancel();
        resolver_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // The close took too long: drop the socket, the pending read then ends the session.
    void on_close_deadline(beast::error_code ec)
    {
        if (ec || finished_)
            return;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // The connect deadline passed: abort whatever step is running.
    void on_deadline(beast::error_code ec)
    {
        if (ec || open_ || finished_)
            return;
        timedOut_ = true;
        cancelAll();
    }

    // Classifies a failure while connecting and ends the session.
    void failConnecting(beast::error_code ec)
    {
        deadline_.cancel();
        if (closing_)
            finish(std::nullopt);
        else if (timedOut_)
            finish(WebSocket::ErrorKind::TIME_OUT, ec);
        else
            finish(WebSocket::ErrorKind::CONNECTION_FAILURE, ec);
    }

    // Look up the host name.
    void do_resolve()
    {
        resolver_.async_resolve(url_.host, url_.port,
                                [self = sharedSelf()](beast::error_code ec, tcp::resolver::results_type results) {
                                    self->on_resolve(ec, results);
                                });
    }

    void on_resolve(beast::error_code ec, tcp::resolver::results_type results)
    {
        if (ec || closing_)
            return failConnecting(ec);
        do_connect(results);
    }

    // Open the TCP connection (trying each address in turn).
    void do_connect(const tcp::resolver::results_type& results)
    {
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = sharedSelf()](beast::error_code ec, tcp::endpoint) { self->on_connect(ec); });
    }

    void on_connect(beast::error_code ec)
    {
        if (ec || closing_)
            return failConnecting(ec);
        if constexpr (Tls)
            do_tls_handshake();
        else
            do_ws_handshake();
    }

    // Secure the connection and verify the server's certificate.
    void do_tls_handshake()
    {
        if constexpr (Tls) {
            if (!detail::prepareTlsHost(ws_.next_layer().native_handle(), url_.host))
                return failConnecting(asio::error::invalid_argument);
            ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                             [self = sharedSelf()](beast::error_code ec) { self->on_tls_handshake(ec); });
        }
    }

    void on_tls_handshake(beast::error_code ec)
    {
        if (ec || closing_)
            return failConnecting(ec);
        do_ws_handshake();
    }

    // Upgrade to WebSocket on the URL's host and target.
    void do_ws_handshake()
    {
        ws_.async_handshake(url_.hostHeader(), url_.target,
                            [self = sharedSelf()](beast::error_code ec) { self->on_ws_handshake(ec); });
    }

    void on_ws_handshake(beast::error_code ec)
    {
        if (ec || closing_)
            return failConnecting(ec);
        deadline_.cancel();
        open_ = true;
        notifyOpened();
        do_read();
    }

    // Wait for the next message.
    void do_read()
    {
        ws_.async_read(buffer_, [self = sharedSelf()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec)
    {
        if (ec)
            return failOpen(ec);
        std::string bytes = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        notifyFrame(std::move(bytes), ws_.got_binary());
        do_read();
    }

    // Send the oldest queued frame.
    void do_write()
    {
        ws_.async_write(asio::buffer(queue_.front()),
                        [self = sharedSelf()](beast::error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(beast::error_code ec)
    {
        if (ec) {
            queue_.clear();
            return; // the pending read reports the failure
        }
        queue_.pop_front();
        if (!queue_.empty())
            do_write();
        else if (closing_)
            do_close();
    }

    // Send the close frame; the read loop ends when the peer answers.
    void do_close()
    {
        ws_.async_close(websocket::close_code::normal, [self = sharedSelf()](beast::error_code ec) { self->on_close(ec); });
    }

    void on_close(beast::error_code ec)
    {
        if (ec) {
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
        }
        // The pending read completes next and ends the session.
    }

    // Classifies the end of an open socket.
    void failOpen(beast::error_code ec)
    {
        queue_.clear();
        deadline_.cancel();
        if (ec == websocket::error::closed || closing_)
            return finish(std::nullopt);
        if (ec == websocket::error::message_too_big)
            return finish(WebSocket::ErrorKind::UNKNOWN, ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
            ec == asio::error::connection_aborted || ec == beast::error::timeout)
            return finish(WebSocket::ErrorKind::CONNECTION_FAILURE, ec);
        finish(WebSocket::ErrorKind::UNKNOWN, ec);
    }

    std::string caFile_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    bool tlsFailed_ = false;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    bool open_ = false;
    bool closing_ = false;
    bool timedOut_ = false;
};

} // namespace

WebSocket::WebSocket() : link_(std::make_shared<Link>()) { link_->owner = this; }

WebSocket::~WebSocket()
{
    link_->owner = nullptr;
    if (impl_)
        asio::post(detail::networkContext(), [impl = impl_] { impl->close(); });
}

bool WebSocket::start(Listener* listener, const std::string& url, const std::vector<std::string>*,
                      const std::string& caFile)
{
    if (impl_ || !listener)
        return false;
    auto parsed = parseUrl(url, true);
    if (!parsed)
        return false;
    listener_ = listener;
    state_ = ReadyState::CONNECTING;
    if (parsed->secure)
        impl_ = std::make_shared<WsSession<true>>(link_, std::move(*parsed), caFile);
    else
        impl_ = std::make_shared<WsSession<false>>(link_, std::move(*parsed), caFile);
    asio::post(detail::networkContext(), [impl = impl_] { impl->run(); });
    return true;
}

void WebSocket::send(const void* bytes, std::size_t length)
{
    if (state_ != ReadyState::OPEN || !impl_)
        return;
    std::string copy(static_cast<const char*>(bytes), length);
    asio::post(detail::networkContext(), [impl = impl_, copy = std::move(copy)]() mutable { impl->write(std::move(copy)); });
}

void WebSocket::close()
{
    if (!impl_ || state_ == ReadyState::CLOSING || state_ == ReadyState::CLOSED)
        return;
    state_ = ReadyState::CLOSING;
    asio::post(detail::networkContext(), [impl = impl_] { impl->close(); });
}

void WebSocket::deliverOpened()
{
    if (state_ == ReadyState::CONNECTING)
        state_ = ReadyState::OPEN;
    listener_->onOpened(this);
}

void WebSocket::deliverFrame(const Frame& frame) { listener_->onFrame(this, frame); }

void WebSocket::deliverError(ErrorKind kind) { listener_->onError(this, kind); }

void WebSocket::deliverClosed()
{
    state_ = ReadyState::CLOSED;
    listener_->onClosed(this); // may delete this
}

} // namespace engine
