// The browser form of engine::WebSocket (see WebSocket.h for the contract): the
// browser's own WebSocket through emscripten's websocket.h.
//
// The browser calls back on the page's one thread between frames; every event is
// queued to engine::MainQueue like the desktop form does, so listeners run inside the
// director's frame, in order, and a WebSocket deleted meanwhile gets nothing. The
// connect deadline, the close deadline and the 1 MiB message limit are the desktop's.
// Two desktop limits have no browser form: the idle check (the browser answers the
// server's pings itself and never shows them, so a quiet but living server would look
// dead; the setting is kept and logged once as unsupported) and the bound on frames
// waiting for the main thread (a page cannot pause the browser's reading).
#include "engine/net/WebSocket.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/net/Url.h"

#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

#include <cstdio>
#include <string>

namespace engine {

namespace {
long long gConnectTimeoutMs = 10000;
long long gCloseTimeoutMs = 5000;
long long gIdleTimeoutMs = 30000;

std::string secondsText(long long ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
    return text;
}
} // namespace

void WebSocket::setConnectTimeout(std::chrono::milliseconds timeout) { gConnectTimeoutMs = timeout.count(); }
void WebSocket::setCloseTimeout(std::chrono::milliseconds timeout) { gCloseTimeoutMs = timeout.count(); }
void WebSocket::setIdleTimeout(std::chrono::milliseconds timeout) { gIdleTimeoutMs = timeout.count(); }
std::chrono::milliseconds WebSocket::idleTimeout() { return std::chrono::milliseconds(gIdleTimeoutMs); }

// Queued notifications check `owner` so nothing reaches a deleted WebSocket.
struct WebSocket::Link {
    WebSocket* owner = nullptr;
};

// The browser socket of one WebSocket. Lives until the browser reported the close
// (or the close deadline passed), even when its WebSocket was deleted before.
struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
    Impl(std::shared_ptr<Link> link, Url url) : link_(std::move(link)), url_(std::move(url)) {}

    // Open the browser socket and arm the connect deadline.
    void do_connect(const std::string& text)
    {
        EmscriptenWebSocketCreateAttributes attrs;
        emscripten_websocket_init_create_attributes(&attrs);
        attrs.url = text.c_str();
        attrs.protocols = nullptr;
        attrs.createOnMainThread = EM_TRUE;
        socket_ = emscripten_websocket_new(&attrs);
        if (socket_ <= 0) {
            socket_ = 0;
            return finish(ErrorKind::CONNECTION_FAILURE, "the browser refused to open a WebSocket to " + where());
        }
        self_ = shared_from_this(); // kept alive by the browser's callbacks
        emscripten_websocket_set_onopen_callback(socket_, this, &Impl::on_open);
        emscripten_websocket_set_onmessage_callback(socket_, this, &Impl::on_message);
        emscripten_websocket_set_onerror_callback(socket_, this, &Impl::on_error);
        emscripten_websocket_set_onclose_callback(socket_, this, &Impl::on_close);
        deadline_ = emscripten_set_timeout(&Impl::on_connect_deadline, double(gConnectTimeoutMs), this);
    }

    // The handshake finished: the socket is open.
    static EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent*, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (self->finished_)
            return EM_TRUE;
        self->clearDeadline();
        self->open_ = true;
        if (self->closing_) {
            self->do_close();
            return EM_TRUE;
        }
        self->post([](WebSocket& ws) { ws.deliverOpened(); });
        return EM_TRUE;
    }

    // One message; above the limit it is an error and the socket closes.
    static EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent* e, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (self->finished_ || self->closing_)
            return EM_TRUE;
        if (e->numBytes > kMaxMessageBytes) {
            self->fail(ErrorKind::UNKNOWN, "a message from " + self->where() + " is larger than 1 MiB");
            return EM_TRUE;
        }
        // A text frame arrives with a terminating NUL that is not part of the message.
        std::size_t length = e->numBytes;
        if (e->isText && length > 0 && e->data[length - 1] == 0)
            --length;
        std::string bytes(reinterpret_cast<const char*>(e->data), length);
        const bool binary = !e->isText;
        const auto receivedAt = std::chrono::steady_clock::now();
        self->post([bytes = std::move(bytes), binary, receivedAt](WebSocket& ws) {
            Frame frame;
            frame.bytes = bytes.data();
            frame.length = bytes.size();
            frame.binary = binary;
            frame.receivedAt = receivedAt;
            ws.deliverFrame(frame);
        });
        return EM_TRUE;
    }

    // The browser gives no cause for a failed socket; its close event follows.
    static EM_BOOL on_error(int, const EmscriptenWebSocketErrorEvent*, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        self->sawError_ = true;
        return EM_TRUE;
    }

    // The socket ended: an orderly close, or the end of a failed or lost connection.
    static EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent* e, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (self->finished_) {
            self->release();
            return EM_TRUE;
        }
        // 1005 and 1006 are the browser's codes for "no close frame arrived".
        const int code = (e->code == 1005 || e->code == 1006) ? 0 : e->code;
        if (self->closing_ || (e->wasClean && !self->sawError_ && self->open_))
            self->finish(std::nullopt, "", code);
        else if (self->open_)
            self->finish(ErrorKind::CONNECTION_FAILURE, "the connection to " + self->where() + " was lost", code);
        else
            self->finish(ErrorKind::CONNECTION_FAILURE,
                         "connecting to " + self->where() + " failed (the browser gives no detail)", code);
        self->release();
        return EM_TRUE;
    }

    // Connecting took longer than the connect timeout.
    static void on_connect_deadline(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        self->deadline_ = 0;
        if (self->finished_ || self->open_)
            return;
        self->fail(ErrorKind::TIME_OUT,
                   "no WebSocket connection to " + self->where() + " within " + secondsText(gConnectTimeoutMs));
    }

    // closeAfter's grace is over: close now unless the peer already did.
    static void on_grace(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        self->grace_ = 0;
        self->close();
    }

    // Leaves the peer time to close first.
    void closeAfter(std::chrono::milliseconds grace)
    {
        if (!open_ || closing_ || finished_ || grace_)
            return;
        grace_ = emscripten_set_timeout(&Impl::on_grace, double(grace.count()), this);
    }

    // The peer did not answer the close in time: end without waiting for it.
    static void on_close_deadline(void* data)
    {
        auto* self = static_cast<Impl*>(data);
        self->deadline_ = 0;
        if (self->finished_)
            return;
        self->finish(std::nullopt, "");
        self->release();
    }

    // Starts the orderly close (at once when open, after the handshake otherwise).
    void close()
    {
        if (closing_ || finished_)
            return;
        closing_ = true;
        if (open_ || !socket_)
            do_close();
        else {
            clearDeadline();
            deadline_ = emscripten_set_timeout(&Impl::on_close_deadline, double(gCloseTimeoutMs), this);
        }
    }

    // Send the close frame and arm the close deadline.
    void do_close()
    {
        if (socket_)
            emscripten_websocket_close(socket_, 1000, "");
        clearDeadline();
        deadline_ = emscripten_set_timeout(&Impl::on_close_deadline, double(gCloseTimeoutMs), this);
    }

    void write(const std::string& bytes)
    {
        if (!open_ || closing_ || finished_ || !socket_)
            return;
        emscripten_websocket_send_binary(socket_, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
    }

    // An error that ends the socket: report it, then close the browser socket.
    void fail(ErrorKind kind, const std::string& text)
    {
        finish(kind, text);
        if (socket_)
            emscripten_websocket_close(socket_, 1000, "");
        clearDeadline();
        deadline_ = emscripten_set_timeout(&Impl::on_close_deadline, double(gCloseTimeoutMs), this);
    }

    // The one place where the end of a socket becomes a log line and the notifications:
    // an optional error with its sentence, then the close with the peer's close code.
    void finish(std::optional<ErrorKind> error, const std::string& text = "", int closeCode = 0)
    {
        if (finished_)
            return;
        finished_ = true;
        clearDeadline();
        if (grace_) {
            emscripten_clear_timeout(grace_);
            grace_ = 0;
        }
        if (error) {
            log("WebSocket %s://%s:%s%s: %s (%s)", url_.scheme.c_str(), url_.host.c_str(), url_.port.c_str(),
                url_.target.c_str(), toString(*error), text.c_str());
            const ErrorKind kind = *error;
            post([kind, text](WebSocket& ws) { ws.deliverError(kind, text); });
        }
        post([closeCode](WebSocket& ws) { ws.deliverClosed(closeCode); });
    }

    // host:port, as the error sentences name the server.
    std::string where() const { return url_.host + ":" + url_.port; }

    // Drops the browser socket and the self reference once nothing can call back.
    void release()
    {
        clearDeadline();
        if (grace_) {
            emscripten_clear_timeout(grace_);
            grace_ = 0;
        }
        if (socket_) {
            emscripten_websocket_delete(socket_);
            socket_ = 0;
        }
        auto keep = std::move(self_); // may destroy this at the end of the scope
    }

    void clearDeadline()
    {
        if (deadline_) {
            emscripten_clear_timeout(deadline_);
            deadline_ = 0;
        }
    }

    template <class F>
    void post(F f)
    {
        MainQueue::instance().post([link = link_, f = std::move(f)]() mutable {
            if (link->owner)
                f(*link->owner);
        });
    }

    std::shared_ptr<Link> link_;
    Url url_;
    std::shared_ptr<Impl> self_;
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    long deadline_ = 0;
    long grace_ = 0;
    bool open_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool sawError_ = false;
};

WebSocket::WebSocket() : link_(std::make_shared<Link>()) { link_->owner = this; }

WebSocket::~WebSocket()
{
    link_->owner = nullptr;
    if (impl_)
        impl_->close();
}

bool WebSocket::start(Listener* listener, const std::string& url, const std::vector<std::string>*, const std::string&)
{
    if (impl_ || !listener)
        return false;
    static bool told = false;
    if (gIdleTimeoutMs > 0 && !told) {
        told = true;
        log("WebSocket: the idle check is not supported in the browser (it answers pings unseen)");
    }
    auto parsed = parseUrl(url, true);
    if (!parsed)
        return false;
    listener_ = listener;
    state_ = ReadyState::CONNECTING;
    impl_ = std::make_shared<Impl>(link_, *parsed);
    impl_->do_connect(url);
    return true;
}

void WebSocket::send(const void* bytes, std::size_t length)
{
    if (state_ != ReadyState::OPEN || !impl_)
        return;
    impl_->write(std::string(static_cast<const char*>(bytes), length));
}

void WebSocket::closeAfter(std::chrono::milliseconds grace)
{
    if (!impl_ || state_ != ReadyState::OPEN)
        return;
    impl_->closeAfter(grace);
}

void WebSocket::close()
{
    if (!impl_ || state_ == ReadyState::CLOSING || state_ == ReadyState::CLOSED)
        return;
    state_ = ReadyState::CLOSING;
    impl_->close();
}

} // namespace engine
