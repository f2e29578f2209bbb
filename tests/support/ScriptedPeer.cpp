/*
 * Runs a small HTTP and WebSocket server on one background thread, so that a test can script both
 * ends of a conversation. Accepted sockets become sessions that read one HTTP request and then
 * either park until an answer is queued or upgrade to a WebSocket and keep reading frames. What
 * arrives goes into deques under a mutex, and the wait members pop from them on the test's thread.
 * Sends, closes and answers travel the other way, posted to the io thread, which alone touches
 * sockets, parked requests and the current client while it runs. Sessions live through the shared
 * pointers in their pending handlers, so shutdown has to end them on that same thread.
 */
#include "tests/support/ScriptedPeer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

std::string HttpExchange::header(const std::string& name) const
{
    // Takes unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name))
            return v;
    // A missing header and one with an empty value look the same to the caller.
    return "";
}

// Drops everything that is not a hex digit first and pairs what remains, so "0 1ab" gives 01 ab.
// An odd digit at the end is ignored: "01 f" gives just 01. A "0x" prefix would shift the pairs,
// since its 0 counts as a digit.
Bytes hexBytes(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes)
{
    std::string out;
    // Room for the longest piece: a space, two digits and the terminating zero.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

namespace {

// A self-signed certificate for localhost / 127.0.0.1, written to a temporary PEM file.
struct TestCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string file;

    TestCertificate()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert)
            throw std::runtime_error("test certificate: key generation failed");
        // The field counts from zero, so 2 means X.509 v3, the version that allows the extensions
        // added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from an hour ago until a day from now; the hour back tolerates a small clock
        // difference.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Issuer equal to subject, together with CA:TRUE below, lets a client use this one
        // certificate as its own trust anchor.
        X509_set_issuer_name(cert, name);
        addExtension(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        // Signing comes last because the signature covers all the fields and extensions set above.
        if (X509_sign(cert, key, EVP_sha256()) == 0)
            throw std::runtime_error("test certificate: signing failed");

        char path[] = "/tmp/burrow-peer-cert-XXXXXX";
        // mkstemp replaces the X's in place, so path holds the real file name afterwards.
        const int fd = mkstemp(path);
        if (fd < 0)
            throw std::runtime_error("test certificate: no temporary file");
        FILE* f = fdopen(fd, "w");
        PEM_write_X509(f, cert);
        // Closing flushes the PEM text and also closes fd; after that a client can read the whole
        // file by name.
        std::fclose(f);
        file = path;
    }

    ~TestCertificate()
    {
        if (!file.empty())
            ::unlink(file.c_str());
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    // Parses value in OpenSSL's config syntax and appends the extension. The certificate is passed
    // as both issuer and subject, as it signs itself. X509_add_ext stores a copy, so ext is freed
    // here.
    void addExtension(int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
};

// What Impl needs of a WebSocket client, whether its session runs over TLS or plain TCP. Called on
// the io thread.
struct WsPeerConn {
    virtual ~WsPeerConn() = default;
    virtual void send(Bytes bytes, bool binary) = 0;
    virtual void close(std::uint16_t code) = 0;
    virtual void drop() = 0;
};

// A request waiting for its scripted answer. Impl holds these weakly, so a session has to keep
// itself alive while it waits.
struct HttpWaiter {
    virtual ~HttpWaiter() = default;
    virtual void answer(int status, std::string body, std::string contentType) = 0;
    // The peer shuts down: end the connection and drop the self-reference, if any.
    virtual void abandon() = 0;
};

} // namespace

struct ScriptedPeer::Impl {
    struct Answer {
        int status;
        std::string body;
        std::string contentType;
    };

    explicit Impl(Mode m) : mode(m), acceptor(io)
    {
        if (mode == Mode::Tls) {
            certificate = std::make_unique<TestCertificate>();
            tls.emplace(asio::ssl::context::tls_server);
            SSL_CTX_use_certificate(tls->native_handle(), certificate->cert);
            SSL_CTX_use_PrivateKey(tls->native_handle(), certificate->key);
        }
        // Port 0 lets the kernel pick a free port; the real number is read back once the socket is
        // bound.
        tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(ep.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(ep);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        // The first accept has to be pending before the thread starts, since io.run() returns at
        // once when there is no work. Starting the thread last also means port, tls and the
        // acceptor are complete before another thread sees them.
        doAccept();
        thread = std::thread([this] { io.run(); });
    }

    ~Impl()
    {
        // The teardown runs on the io thread because sockets, parked and current belong to it. The
        // join then guarantees that no handler is still using this object when the members are
        // destroyed.
        asio::post(io, [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            if (current)
                current->drop();
            current.reset();
            // Every connection still open, parked or not: one answered but still
            // writing holds itself alive until its write ends, and that write's
            // handler never runs once the loop stops.
            for (auto& w : sessions)
                if (auto session = w.lock())
                    session->abandon();
            sessions.clear();
            parked.clear();
            io.stop();
        });
        thread.join();
    }

    void doAccept();

    // --- shared state, under mutex --------------------------------------------------
    void pushRequest(HttpExchange ex)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(std::move(ex));
        }
        cv.notify_all();
    }

    // Never blocks: nullopt means the test has not scripted an answer yet.
    std::optional<Answer> popAnswer()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.empty())
            return std::nullopt;
        Answer a = std::move(answers.front());
        answers.pop_front();
        return a;
    }

    // Io thread: hand queued answers to waiting requests, oldest first.
    void serveParked()
    {
        while (!parked.empty()) {
            // Find a live request before taking an answer, so that an answer is not used up on a
            // session that has gone.
            auto waiter = parked.front().lock();
            if (!waiter) {
                parked.pop_front();
                continue;
            }
            auto a = popAnswer();
            // No answer left: the request stays at the front and keeps its turn for the next
            // answerHttp().
            if (!a)
                return;
            parked.pop_front();
            waiter->answer(a->status, std::move(a->body), std::move(a->contentType));
        }
    }

    // Sets current before announcing the target, so a frame sent after waitWsClient() returns goes
    // to this client. A previous client loses its place here, though its own read loop may still
    // run.
    void wsAccepted(std::shared_ptr<WsPeerConn> conn, std::string target)
    {
        current = std::move(conn);
        {
            std::lock_guard<std::mutex> lock(mutex);
            accepted.push_back(std::move(target));
            currentGone = false;
        }
        cv.notify_all();
    }

    void wsFrame(Bytes bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(std::move(bytes));
        }
        cv.notify_all();
    }

    // Ignores the end of a client that has already been replaced; otherwise an old connection
    // closing late would make waitWsGone() report the new one as gone. current keeps its pointer,
    // and the session's ended_ flag turns later sends into no-ops.
    void wsEnded(WsPeerConn* conn)
    {
        if (current.get() != conn)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentGone = true;
        }
        cv.notify_all();
    }

    // Waits for ready() (checked under the mutex), pumping between checks when a pump
    // is installed.
    bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout, std::unique_lock<std::mutex>& lock)
    {
        if (!pump)
            return cv.wait_for(lock, timeout, ready);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Unlocked while pumping: the pump may call members that take this non-recursive
            // mutex, and the io thread needs it to deliver what is being waited for.
            lock.unlock();
            pump();
            lock.lock();
            // Sleeps at most 2 ms between pumps, less if something arrives, so the loop neither
            // spins nor starves the client's queue.
            cv.wait_for(lock, std::chrono::milliseconds(2), ready);
        }
        return true;
    }

    template <class T>
    std::optional<T> waitPop(std::deque<T>& queue, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!waitFor([&] { return !queue.empty(); }, timeout, lock))
            return std::nullopt;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }

    Mode mode;
    std::unique_ptr<TestCertificate> certificate;
    std::optional<asio::ssl::context> tls;
    // Declared before the acceptor, which uses it and so must be destroyed first.
    asio::io_context io;
    tcp::acceptor acceptor;
    unsigned short port = 0;
    std::thread thread;

    std::function<void()> pump; // set before use by the test thread
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<HttpExchange> requests;
    std::deque<Answer> answers;
    std::deque<std::string> accepted;
    std::deque<Bytes> frames;
    // Starts true, so waitWsGone() returns true at once when no client has connected yet.
    bool currentGone = true;

    // Io thread only.
    std::deque<std::weak_ptr<HttpWaiter>> parked;
    std::vector<std::weak_ptr<HttpWaiter>> sessions; // every accepted connection
    std::shared_ptr<WsPeerConn> current;
};

namespace {

// One accepted connection: an HTTP request, answered as scripted, or upgraded to a
// WebSocket whose frames the test sees.
template <bool Tls>
class PeerSession final : public WsPeerConn, public HttpWaiter, public std::enable_shared_from_this<PeerSession<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    PeerSession(ScriptedPeer::Impl& peer, tcp::socket socket) : peer_(peer), stream_(makeStream(std::move(socket))) {}

    void run()
    {
        if constexpr (Tls)
            do_tls_handshake();
        else
            do_read_request();
    }

    // Appends to the queue and starts a write only if the queue was empty. A longer queue means a
    // write is in flight, and on_write() will continue with the next frame; Beast allows one write
    // at a time on a stream.
    void send(Bytes bytes, bool binary) override
    {
        if (!ws_ || ended_)
            return;
        queue_.emplace_back(std::move(bytes), binary);
        if (queue_.size() == 1)
            do_write();
    }

    void close(std::uint16_t code) override
    {
        if (!ws_ || ended_)
            return;
        closeRequested_ = true;
        closeCode_ = code;
        // With frames still queued, the close waits until on_write() has sent the last of them.
        if (queue_.empty())
            do_close();
    }

    // Closes the TCP socket beneath any TLS or WebSocket layer, so the client sees no close frame.
    // Pending operations then complete with an error, which is how the read loop learns of the
    // end.
    void drop() override
    {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    void abandon() override
    {
        drop();
        self_.reset();
    }

    void answer(int status, std::string body, std::string contentType) override
    {
        // Fills the response in order: prepare_payload() derives Content-Length from the body, so
        // the body must be set first.
        res_.result(static_cast<unsigned>(status));
        res_.version(11);
        res_.set(http::field::content_type, contentType);
        res_.set(http::field::connection, "close");
        res_.body() = std::move(body);
        res_.prepare_payload();
        do_write_response();
    }

private:
    // Captured by every asynchronous handler below, which keeps the session alive as long as an
    // operation is pending.
    std::shared_ptr<PeerSession> self() { return this->shared_from_this(); }

    // Called while stream_ is being initialized, so it may use peer_, which is declared earlier,
    // but none of the later members.
    Next makeStream(tcp::socket socket)
    {
        if constexpr (Tls)
            return Next(std::move(socket), *peer_.tls);
        else
            return Next(std::move(socket));
    }

    // Secure the connection with the test certificate.
    void do_tls_handshake()
    {
        if constexpr (Tls)
            stream_.async_handshake(asio::ssl::stream_base::server, [s = self()](beast::error_code ec) { s->on_tls_handshake(ec); });
    }

    void on_tls_handshake(beast::error_code ec)
    {
        if (ec)
            return; // the client gave up (for example it refused the certificate)
        do_read_request();
    }

    // Read the HTTP request (plain request or WebSocket upgrade).
    void do_read_request()
    {
        http::async_read(stream_, buffer_, req_, [s = self()](beast::error_code ec, std::size_t) { s->on_read_request(ec); });
    }

    void on_read_request(beast::error_code ec)
    {
        if (ec)
            return;
        if (websocket::is_upgrade(req_))
            return do_accept_ws();
        HttpExchange ex;
        ex.method = std::string(req_.method_string());
        ex.target = std::string(req_.target());
        for (const auto& field : req_)
            ex.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        ex.body = req_.body();
        // Recorded before it is answered, so waitHttpRequest() can return a request that the test
        // then answers.
        peer_.pushRequest(std::move(ex));
        peer_.parked.push_back(this->weak_from_this());
        // No operation is pending while parked, so no handler owns the session. This has to be set
        // before serveParked(), which may answer at once if an answer was queued in advance.
        self_ = self(); // stay alive while parked
        peer_.serveParked();
    }

    // Send the scripted answer and end the connection.
    void do_write_response()
    {
        http::async_write(stream_, res_, [s = self()](beast::error_code ec, std::size_t) { s->on_write_response(ec); });
    }

    void on_write_response(beast::error_code ec)
    {
        // Ends the self-ownership from parking, on success or failure; the handler's own pointer
        // keeps the session alive until this returns.
        self_.reset();
        if (ec)
            return;
        drop();
    }

    // Complete the WebSocket handshake with the request already read.
    void do_accept_ws()
    {
        ws_.emplace(stream_);
        // 16 << 20 is 16 MiB; a larger message fails the read and ends the session.
        ws_->read_message_max(16 << 20);
        // Each message leaves as a single WebSocket frame, whatever its size.
        ws_->auto_fragment(false);
        // The upgrade request was already consumed from the stream, so it is passed in rather than
        // read again.
        ws_->async_accept(req_, [s = self()](beast::error_code ec) { s->on_accept_ws(ec); });
    }

    void on_accept_ws(beast::error_code ec)
    {
        if (ec)
            return;
        peer_.wsAccepted(self(), std::string(req_.target()));
        do_read_frame();
    }

    // Wait for the client's next frame.
    void do_read_frame()
    {
        ws_->async_read(frame_, [s = self()](beast::error_code ec, std::size_t) { s->on_read_frame(ec); });
    }

    void on_read_frame(beast::error_code ec)
    {
        if (ec) {
            // An orderly close, a dropped socket and a read failure all end here.
            ended_ = true;
            queue_.clear();
            peer_.wsEnded(this);
            return;
        }
        const auto data = frame_.cdata();
        // A flat_buffer is contiguous, so the whole message can be copied as one range.
        const auto* p = static_cast<const std::uint8_t*>(data.data());
        peer_.wsFrame(Bytes(p, p + data.size()));
        // async_read appends to the buffer, so without this the next message would arrive with
        // this one in front of it.
        frame_.consume(frame_.size());
        do_read_frame();
    }

    // Send the oldest queued frame.
    void do_write()
    {
        ws_->binary(queue_.front().second);
        // The bytes stay in the queue until on_write() pops them, because the write refers to them
        // without copying. Appending to a deque does not move existing elements, so send() may add
        // frames meanwhile.
        ws_->async_write(asio::buffer(queue_.front().first), [s = self()](beast::error_code ec, std::size_t) { s->on_write(ec); });
    }

    void on_write(beast::error_code ec)
    {
        if (ec) {
            queue_.clear();
            return;
        }
        queue_.pop_front();
        if (!queue_.empty())
            do_write();
        else if (closeRequested_)
            do_close();
    }

    // Send an orderly close; the read loop ends when the client answers.
    void do_close()
    {
        ws_->async_close(websocket::close_reason(closeCode_), [s = self()](beast::error_code ec) { s->on_close(ec); });
    }

    void on_close(beast::error_code ec)
    {
        if (ec)
            drop();
    }

    ScriptedPeer::Impl& peer_;
    Next stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    // Wraps stream_ by reference, so it must stay declared after it in order to be destroyed
    // first. Empty until an upgrade request arrives.
    std::optional<websocket::stream<Next&>> ws_;
    beast::flat_buffer frame_;
    std::deque<std::pair<Bytes, bool>> queue_;
    std::shared_ptr<PeerSession> self_;
    bool closeRequested_ = false;
    std::uint16_t closeCode_ = 1000;
    bool ended_ = false;
};

} // namespace

void ScriptedPeer::Impl::doAccept()
{
    // Accepts one connection and then arms itself again. An error, such as the acceptor being
    // closed at shutdown, ends the chain.
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec)
            return;
        // Forgets finished sessions, so the list does not grow with every connection of a long
        // test.
        std::erase_if(sessions, [](const std::weak_ptr<HttpWaiter>& w) { return w.expired(); });
        if (mode == Mode::Tls) {
            auto s = std::make_shared<PeerSession<true>>(*this, std::move(socket));
            sessions.push_back(s);
            s->run();
        } else {
            auto s = std::make_shared<PeerSession<false>>(*this, std::move(socket));
            // Registered before it runs, so shutdown also reaches a session still in its handshake
            // or reading its request.
            sessions.push_back(s);
            s->run();
        }
        doAccept();
    });
}

ScriptedPeer::ScriptedPeer(Mode mode) : impl_(std::make_unique<Impl>(mode)) {}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
ScriptedPeer::~ScriptedPeer() = default;

// Stored without the mutex, so install the pump before any thread starts waiting.
void ScriptedPeer::setWaitPump(std::function<void()> pump) { impl_->pump = std::move(pump); }

unsigned short ScriptedPeer::port() const { return impl_->port; }

std::string ScriptedPeer::endpoint() const
{
    const std::string p = std::to_string(impl_->port);
    return impl_->mode == Mode::Tls ? "wss://localhost:" + p : "ws://127.0.0.1:" + p;
}

std::string ScriptedPeer::certificateFile() const { return impl_->certificate ? impl_->certificate->file : ""; }

void ScriptedPeer::answerHttp(int status, std::string body, std::string contentType)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->answers.push_back({status, std::move(body), std::move(contentType)});
    }
    // Posted because parked belongs to the io thread. If no request is waiting, the answer stays
    // queued and the next request picks it up on arrival.
    asio::post(impl_->io, [impl = impl_.get()] { impl->serveParked(); });
}

std::optional<HttpExchange> ScriptedPeer::waitHttpRequest(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->requests, timeout);
}

std::optional<std::string> ScriptedPeer::waitWsClient(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->accepted, timeout);
}

std::optional<Bytes> ScriptedPeer::waitFrame(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->frames, timeout);
}

bool ScriptedPeer::waitWsGone(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->waitFor([&] { return impl_->currentGone; }, timeout, lock);
}

// Returns before the frame is written. The client is chosen when the posted handler runs, and
// without a current client the frame is discarded.
void ScriptedPeer::sendFrame(Bytes bytes, bool binary)
{
    asio::post(impl_->io, [impl = impl_.get(), bytes = std::move(bytes), binary]() mutable {
        if (impl->current)
            impl->current->send(std::move(bytes), binary);
    });
}

void ScriptedPeer::sendJoined(const std::string& joinText, const Bytes& handshake)
{
    // For example, "ab" with handshake {1} becomes 10, 2, 'a', 'b', 1. The length is a single
    // byte, so keep the text to 255 bytes.
    Bytes f{10, static_cast<std::uint8_t>(joinText.size())};
    f.insert(f.end(), joinText.begin(), joinText.end());
    f.insert(f.end(), handshake.begin(), handshake.end());
    sendFrame(std::move(f));
}

void ScriptedPeer::sendJoinError(const std::string& text)
{
    Bytes f{11, static_cast<std::uint8_t>(text.size())};
    f.insert(f.end(), text.begin(), text.end());
    sendFrame(std::move(f));
}

// Two separate messages: sendState() on {7} sends {14} and then {7}. The single io thread runs the
// posts in order, so the code goes first.
void ScriptedPeer::sendTwo(std::uint8_t code, const Bytes& payload)
{
    sendFrame({code});
    sendFrame(payload);
}

// Frames queued earlier by the same thread still go out before the close.
void ScriptedPeer::closeWs(std::uint16_t code)
{
    asio::post(impl_->io, [impl = impl_.get(), code] {
        if (impl->current)
            impl->current->close(code);
    });
}

// Unlike closeWs(), this does not wait for queued frames, so call it after the client has received
// what it should see.
void ScriptedPeer::dropWs()
{
    asio::post(impl_->io, [impl = impl_.get()] {
        if (impl->current)
            impl->current->drop();
    });
}

} // namespace testsupport
