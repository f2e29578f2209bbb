// WsSession: the network-thread half of one WebSocket, on a plain or a TLS stream.
//
// Used by WebSocket.cpp (which starts sessions through makeWsSession) and by the two
// units that instantiate the session, WebSocketPlain.cpp and WebSocketTls.cpp: the
// Beast templates of each stream type compile in a unit of their own. Every member
// of a session runs on the network thread; Link is shared with the main thread.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/net/Url.h"
#include "engine/net/WebSocket.h"
#include "engine/net/detail/NetworkContext.h"
#include "engine/net/detail/Tls.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace engine {

namespace wsdetail {
// The limits WebSocket's setters change (any thread); a session reads them when it starts.
extern std::atomic<long long> gConnectTimeoutMs;
extern std::atomic<long long> gCloseTimeoutMs;
extern std::atomic<long long> gIdleTimeoutMs;

// "2.5 s", "30 s", "0.3 s": a duration for an error text.
inline std::string secondsText(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
    return text;
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
} // namespace wsdetail

// The handle's half of the session: queued notifications check `owner` (main thread
// only) so nothing reaches a WebSocket that was deleted meanwhile. The counters of
// frames read but not yet delivered are shared by both threads; `paused` is set by
// the network thread when it stops reading, and whichever thread clears it again
// restarts the reading.
struct WebSocket::Link {
    WebSocket* owner = nullptr;
    std::atomic<std::size_t> queuedBytes{0};
    std::atomic<std::size_t> queuedFrames{0};
    std::atomic<bool> paused{false};

    bool full() const { return queuedBytes.load() > kMaxQueuedBytes || queuedFrames.load() > kMaxQueuedFrames; }
    // Reading restarts once half of the backlog has been delivered.
    bool drained() const
    {
        return queuedBytes.load() <= kMaxQueuedBytes / 2 && queuedFrames.load() <= kMaxQueuedFrames / 2;
    }
};

// The network-thread half of one socket. Every member runs on the network thread.
struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    explicit Impl(std::shared_ptr<Link> link, Url url) : link_(std::move(link)), url_(std::move(url)) {}
    virtual ~Impl() = default;

    virtual void run() = 0;
    virtual void write(std::string bytes) = 0;
    // Orderly close requested by the owner (or by its destructor).
    virtual void close() = 0;
    // Starts close() after grace unless the session has ended by then.
    virtual void closeAfter(std::chrono::milliseconds grace) = 0;
    // The main thread has caught up with the frames: read again.
    virtual void resume() = 0;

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

    void notifyOpened()
    {
        notify([](WebSocket& ws) { ws.deliverOpened(); });
    }

    // Queues a frame for the main thread and counts it until it is delivered (or its
    // owner is gone). Returns false when the backlog is full: the caller stops reading.
    bool notifyFrame(std::string bytes, bool binary)
    {
        const auto at = std::chrono::steady_clock::now();
        const std::size_t size = bytes.size();
        link_->queuedBytes += size;
        ++link_->queuedFrames;
        std::weak_ptr<Impl> self = weak_from_this();
        MainQueue::instance().post([link = link_, self, size, bytes = std::move(bytes), binary, at]() {
            if (link->owner) {
                Frame frame;
                frame.bytes = bytes.data();
                frame.length = bytes.size();
                frame.binary = binary;
                frame.receivedAt = at;
                link->owner->deliverFrame(frame);
            }
            link->queuedBytes -= size;
            --link->queuedFrames;
            if (link->drained() && link->paused.exchange(false))
                if (auto impl = self.lock())
                    wsdetail::asio::post(detail::networkContext(), [impl] { impl->resume(); });
        });
        if (!link_->full())
            return true;
        link_->paused = true;
        // The main thread may have drained everything meanwhile: then go on at once.
        return link_->drained() && link_->paused.exchange(false);
    }

    // The single place where the end of a socket becomes a log line and notifications:
    // an optional error with its sentence, then the close with the peer's close code.
    // Runs at most once.
    void finish(std::optional<ErrorKind> error, const std::string& text = "", int closeCode = 0)
    {
        if (finished_)
            return;
        finished_ = true;
        if (error) {
            engine::log("WebSocket %s://%s:%s%s: %s (%s)", url_.scheme.c_str(), url_.host.c_str(), url_.port.c_str(),
                        url_.target.c_str(), toString(*error), text.c_str());
            notify([kind = *error, text](WebSocket& ws) { ws.deliverError(kind, text); });
        }
        notify([closeCode](WebSocket& ws) { ws.deliverClosed(closeCode); });
    }

    // host:port, as the error sentences name the server.
    std::string where() const { return url_.host + ":" + url_.port; }

    std::shared_ptr<Link> link_;
    Url url_;
    bool finished_ = false;
};

namespace wsdetail {

template <bool Tls>
class WsSession final : public WebSocket::Impl {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    WsSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile)
        : Impl(std::move(link), std::move(url)), caFile_(std::move(caFile)), resolver_(detail::networkContext()),
          deadline_(detail::networkContext()), idle_(detail::networkContext()), grace_(detail::networkContext()),
          ws_(makeStream())
    {
    }

    void run() override
    {
        ws_.read_message_max(WebSocket::kMaxMessageBytes);
        ws_.binary(true);
        ws_.auto_fragment(false);
        if (tlsFailed_) {
            finish(WebSocket::ErrorKind::CONNECTION_FAILURE,
                   "could not load the certificate authorities for " + where());
            return;
        }
        idleLimit_ = std::chrono::milliseconds(gIdleTimeoutMs.load());
        connectLimit_ = std::chrono::milliseconds(gConnectTimeoutMs.load());
        deadline_.expires_after(connectLimit_);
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
        grace_.cancel();
        // A peer that never answers the close (or a dead link that never drains the
        // queue) must not keep the session alive: drop the socket after a while.
        deadline_.expires_after(std::chrono::milliseconds(gCloseTimeoutMs.load()));
        deadline_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_close_deadline(ec); });
        if (queue_.empty())
            do_close();
        // Otherwise on_write closes once the queued frames are out.
    }

    void closeAfter(std::chrono::milliseconds grace) override
    {
        if (!open_ || closing_ || finished_)
            return;
        grace_.expires_after(grace);
        grace_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_grace(ec); });
    }

    void resume() override
    {
        if (reading_ || finished_)
            return;
        lastSign_ = std::chrono::steady_clock::now();
        if (closed_) // the close ended while reading was paused
            return finishClosed();
        do_read();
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
        if (!reading_)
            finishClosed();
    }

    // The peer did not close within its grace: close from this side.
    void on_grace(beast::error_code ec)
    {
        if (ec || finished_)
            return;
        close();
    }

    // Watch for silence: ping the peer after half the idle limit, give up after all of it.
    void do_idle_check()
    {
        if (idleLimit_.count() <= 0)
            return;
        const auto interval =
            std::clamp(idleLimit_ / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
        idle_.expires_after(interval);
        idle_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_idle_check(ec); });
    }

    void on_idle_check(beast::error_code ec)
    {
        if (ec || finished_ || closing_ || peerClosed_)
            return; // an orderly close has its own deadline
        const auto now = std::chrono::steady_clock::now();
        if (!reading_)
            lastSign_ = now; // paused: the main thread is still busy with what arrived
        const auto silent = now - lastSign_;
        if (silent >= idleLimit_) {
            idleTimedOut_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return; // the pending read ends the session
        }
        if (silent >= idleLimit_ / 2 && !pinged_) {
            pinged_ = true;
            ws_.async_ping({}, [self = sharedSelf()](beast::error_code) {});
        }
        do_idle_check();
    }

    // Any frame, data or control, is a sign of life.
    void sawSign()
    {
        lastSign_ = std::chrono::steady_clock::now();
        pinged_ = false;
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
    void failConnecting(beast::error_code ec, const std::string& step)
    {
        deadline_.cancel();
        if (closing_)
            finish(std::nullopt);
        else if (timedOut_)
            finish(WebSocket::ErrorKind::TIME_OUT,
                   "no WebSocket connection to " + where() + " within " + secondsText(connectLimit_.count()));
        else
            finish(WebSocket::ErrorKind::CONNECTION_FAILURE,
                   step + " " + where() + " failed (" + (ec ? ec.message() : std::string("no detail")) + ")");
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
            return failConnecting(ec, "looking up");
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
            return failConnecting(ec, "connecting to");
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
                return failConnecting(asio::error::invalid_argument, "securing the connection to");
            ws_.next_layer().async_handshake(
                asio::ssl::stream_base::client,
                [self = sharedSelf()](beast::error_code ec) { self->on_tls_handshake(ec); });
        }
    }

    void on_tls_handshake(beast::error_code ec)
    {
        if (ec || closing_)
            return failConnecting(ec, "securing the connection to");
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
            return failConnecting(ec, "the WebSocket handshake with");
        deadline_.cancel();
        open_ = true;
        // Pings, pongs and the close frame count as signs of life too. After the
        // peer's close frame the close handshake must end within the close timeout.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            sawSign();
            if (kind == websocket::frame_type::close && !closing_ && !peerClosed_) {
                peerClosed_ = true;
                deadline_.expires_after(std::chrono::milliseconds(gCloseTimeoutMs.load()));
                deadline_.async_wait([self = sharedSelf()](beast::error_code ec) { self->on_close_deadline(ec); });
            }
        });
        sawSign();
        notifyOpened();
        do_idle_check();
        do_read();
    }

    // Wait for the next message.
    void do_read()
    {
        reading_ = true;
        ws_.async_read(buffer_, [self = sharedSelf()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec)
    {
        reading_ = false;
        if (ec)
            return failOpen(ec);
        sawSign();
        std::string bytes = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        if (notifyFrame(std::move(bytes), ws_.got_binary()))
            do_read();
        // Otherwise the main thread's catching up calls resume().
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
        ws_.async_close(websocket::close_code::normal,
                        [self = sharedSelf()](beast::error_code ec) { self->on_close(ec); });
    }

    void on_close(beast::error_code ec)
    {
        if (ec) {
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
        }
        closed_ = true;
        // A pending read completes next and ends the session; without one (reading
        // paused) the session ends here.
        if (!reading_)
            finishClosed();
    }

    // The orderly end: the peer's close code, if a close frame arrived.
    void finishClosed()
    {
        stopTimers();
        finish(std::nullopt, "", ws_.reason().code);
    }

    void stopTimers()
    {
        deadline_.cancel();
        idle_.cancel();
        grace_.cancel();
    }

    // Classifies the end of an open socket.
    void failOpen(beast::error_code ec)
    {
        queue_.clear();
        stopTimers();
        if (ec == websocket::error::closed || closing_ || peerClosed_)
            return finishClosed();
        if (idleTimedOut_)
            return finish(WebSocket::ErrorKind::TIME_OUT,
                          "no sign of life from " + where() + " for " + secondsText(idleLimit_.count()));
        if (ec == websocket::error::message_too_big)
            return finish(WebSocket::ErrorKind::UNKNOWN, where() + " sent a message larger than " +
                                                             std::to_string(WebSocket::kMaxMessageBytes / (1 << 20)) +
                                                             " MiB");
        if (ec == websocket::error::bad_close_code)
            return finish(WebSocket::ErrorKind::UNKNOWN, where() + " closed the connection with an invalid close code");
        if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
            ec == asio::error::connection_aborted || ec == beast::error::timeout)
            return finish(WebSocket::ErrorKind::CONNECTION_FAILURE,
                          "the connection to " + where() + " was lost (" + ec.message() + ")");
        finish(WebSocket::ErrorKind::UNKNOWN, where() + " broke the WebSocket protocol (" + ec.message() + ")");
    }

    std::string caFile_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    bool tlsFailed_ = false;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    asio::steady_timer idle_;  // the silence check while open
    asio::steady_timer grace_; // closeAfter's wait
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    std::chrono::milliseconds idleLimit_{0};
    std::chrono::milliseconds connectLimit_{0};
    std::chrono::steady_clock::time_point lastSign_;
    bool open_ = false;
    bool closing_ = false;
    bool closed_ = false;     // the close handshake has ended
    bool peerClosed_ = false; // the peer's close frame has arrived
    bool reading_ = false;    // a read is pending
    bool pinged_ = false;     // a keep-alive ping is out since the last sign of life
    bool timedOut_ = false;
    bool idleTimedOut_ = false;
};

// A session for `url` (plain or TLS by its scheme); each is defined in its own unit.
std::shared_ptr<WebSocket::Impl> makePlainSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile);
std::shared_ptr<WebSocket::Impl> makeTlsSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile);

} // namespace wsdetail

} // namespace engine
