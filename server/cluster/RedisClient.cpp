#include "server/cluster/RedisClient.h"

#include "server/ServerLog.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace server::cluster {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// The TLS layer over the client's one socket; a fresh one for each connection, kept
// alive by the handlers still running on it after the connection was dropped.
using TlsStream = asio::ssl::stream<tcp::socket&>;

struct RedisClient::Impl : std::enable_shared_from_this<RedisClient::Impl> {
    Impl(asio::io_context& io, RedisOptions o)
        : io(io), options(std::move(o)), resolver(io), socket(io), deadline(io), retry(io), backoff(options.minBackoff),
          random(std::random_device{}())
    {
    }

    // Handshake: TCP is up, the AUTH and a PING are on their way; only their answer
    // makes the connection Open (a Redis that accepts the socket and refuses every
    // command, as in protected mode, never counts as connected).
    enum class State { Idle, Connecting, Handshake, Open, Waiting };

    // The timeout is the same for all commands, so the queue is also ordered by deadline and
    // looking at the front is enough.
    struct Pending {
        Callback cb;
        Clock::time_point deadline;
    };

    void doResolve();
    void onResolve(std::uint64_t gen, const boost::system::error_code& ec, tcp::resolver::results_type results);
    void onConnect(std::uint64_t gen, const boost::system::error_code& ec);
    void startTls(std::uint64_t gen);
    void onTls(std::uint64_t gen, const boost::system::error_code& ec);
    void beginHandshake();
    void doRead();
    void onRead(std::uint64_t gen, const boost::system::error_code& ec, std::size_t n);
    void doWrite();
    void onWrite(std::uint64_t gen, const boost::system::error_code& ec);
    void armDeadline();
    void onDeadline(std::uint64_t gen, const boost::system::error_code& ec);
    void drop(const std::string& why);
    void scheduleRetry();
    void failPending(const std::string& why);
    void send(std::vector<std::string> args, Callback cb, bool handshake = false);
    void onHandshake(const RedisResult& r);
    void logFailure(const std::string& why);

    asio::io_context& io;
    RedisOptions options;
    tcp::resolver resolver;
    tcp::socket socket;
    std::shared_ptr<TlsStream> secure; // with options.tls, over `socket`
    asio::steady_timer deadline;
    asio::steady_timer retry;
    State state = State::Idle;
    std::uint64_t generation = 0; // handlers of an older connection ignore their result
    std::chrono::milliseconds backoff;
    std::unique_ptr<RedisReplyReader> reader;
    std::array<char, 16384> readBuf{};
    std::string outgoing; // formatted commands waiting for the current write to finish
    std::string writing;  // the bytes of the write in flight
    std::deque<Pending> pending;
    std::function<void()> connectedHook;
    std::function<void(const std::string&)> disconnectedHook;
    std::uint64_t errors = 0;
    std::uint64_t connects = 0;
    bool stopped = true;
    bool everConnected = false;
    std::minstd_rand random; // the jitter of the pauses between attempts
    Clock::time_point lastReply{};
    // A failure that repeats is logged again only every kRepeatLog, with a count.
    std::string lastFailure;
    Clock::time_point lastFailureLogged{};
    std::uint64_t failuresUnlogged = 0;
    static constexpr auto kRepeatLog = std::chrono::seconds(30);
};

void RedisClient::Impl::logFailure(const std::string& why)
{
    const auto now = Clock::now();
    if (why == lastFailure && now - lastFailureLogged < kRepeatLog) {
        ++failuresUnlogged;
        return;
    }
    if (why == lastFailure && failuresUnlogged > 0)
        serverLog("redis: %s (again; %llu more times since the last line)", why.c_str(),
                  static_cast<unsigned long long>(failuresUnlogged));
    else
        serverLog("redis: %s", why.c_str());
    lastFailure = why;
    lastFailureLogged = now;
    failuresUnlogged = 0;
}

// Look the host up (an address or a name).
void RedisClient::Impl::doResolve()
{
    state = State::Connecting;
    auto gen = ++generation;
    resolver.async_resolve(
        options.host, std::to_string(options.port),
        [self = shared_from_this(), gen](const boost::system::error_code& ec, tcp::resolver::results_type results) {
            self->onResolve(gen, ec, std::move(results));
        });
}

// Host known: connect to the first address that answers.
void RedisClient::Impl::onResolve(std::uint64_t gen, const boost::system::error_code& ec,
                                  tcp::resolver::results_type results)
{
    if (gen != generation || stopped)
        return;
    if (ec) {
        logFailure("cannot resolve " + options.host + ": " + ec.message());
        return scheduleRetry();
    }
    // A connect that hangs (a dropped SYN) counts against the command deadline.
    deadline.expires_after(options.commandTimeout * 2);
    deadline.async_wait([self = shared_from_this(), gen](const boost::system::error_code& e) {
        if (e || gen != self->generation || self->state != State::Connecting)
            return;
        boost::system::error_code ignored;
        self->socket.close(ignored);
    });
    asio::async_connect(socket, results,
                        [self = shared_from_this(), gen](const boost::system::error_code& e, const tcp::endpoint&) {
                            self->onConnect(gen, e);
                        });
}

// TCP connected: authenticate and ping; the answer decides (onHandshake).
void RedisClient::Impl::onConnect(std::uint64_t gen, const boost::system::error_code& ec)
{
    if (gen != generation || stopped)
        return;
    deadline.cancel();
    if (ec) {
        boost::system::error_code ignored;
        socket.close(ignored);
        logFailure("cannot connect to " + options.host + ":" + std::to_string(options.port) + ": " + ec.message());
        return scheduleRetry();
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (options.tls)
        return startTls(gen);
    beginHandshake();
}

// TLS over the new connection: Redis's certificate must chain to the CA given and
// name the host dialled; the handshake shares the connect's deadline.
void RedisClient::Impl::startTls(std::uint64_t gen)
{
    secure = std::make_shared<TlsStream>(socket, *options.tls);
    const std::string& name = options.tlsName.empty() ? options.host : options.tlsName;
    boost::system::error_code notAddress;
    asio::ip::make_address(name, notAddress);
    if (notAddress)
        SSL_set_tlsext_host_name(secure->native_handle(), name.c_str());
    secure->set_verify_callback(asio::ssl::host_name_verification(name));
    deadline.expires_after(options.commandTimeout * 2);
    deadline.async_wait([self = shared_from_this(), gen](const boost::system::error_code& e) {
        if (e || gen != self->generation || self->state != State::Connecting)
            return;
        boost::system::error_code ignored;
        self->socket.close(ignored);
    });
    secure->async_handshake(
        asio::ssl::stream_base::client,
        [self = shared_from_this(), gen, keep = secure](const boost::system::error_code& e) { self->onTls(gen, e); });
}

void RedisClient::Impl::onTls(std::uint64_t gen, const boost::system::error_code& ec)
{
    if (gen != generation || stopped)
        return;
    deadline.cancel();
    if (ec) {
        std::string why = ec.message();
        if (secure) {
            const long verify = SSL_get_verify_result(secure->native_handle());
            if (verify != X509_V_OK)
                why += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        }
        boost::system::error_code ignored;
        socket.close(ignored);
        secure.reset();
        logFailure("TLS with " + options.host + ":" + std::to_string(options.port) + " failed: " + why);
        return scheduleRetry();
    }
    beginHandshake();
}

// The connection carries bytes: authenticate and ping.
void RedisClient::Impl::beginHandshake()
{
    state = State::Handshake;
    reader = std::make_unique<RedisReplyReader>();
    doRead();
    if (!options.password.empty()) {
        std::vector<std::string> auth{"AUTH"};
        if (!options.user.empty())
            auth.push_back(options.user);
        auth.push_back(options.password);
        send(
            std::move(auth),
            [self = shared_from_this()](const RedisResult& r) {
                if (!r.ok() && self->state == State::Handshake)
                    self->drop("AUTH refused: " + r.errorText());
            },
            true);
    }
    send(
        {"PING"}, [self = shared_from_this()](const RedisResult& r) { self->onHandshake(r); }, true);
}

// The handshake's PING answered: only now is the connection open, and only now
// does the pause between attempts start again from the shortest.
void RedisClient::Impl::onHandshake(const RedisResult& r)
{
    if (state != State::Handshake)
        return;
    if (!r.ok())
        return drop("Redis refused the connection: " + r.errorText());
    state = State::Open;
    backoff = options.minBackoff;
    if (everConnected)
        ++connects;
    everConnected = true;
    lastFailure.clear();
    serverLog("redis: connected to %s:%u", options.host.c_str(), options.port);
    if (connectedHook)
        connectedHook();
}

// Wait for reply bytes.
void RedisClient::Impl::doRead()
{
    auto onBytes = [self = shared_from_this(), gen = generation,
                    keep = secure](const boost::system::error_code& ec, std::size_t n) { self->onRead(gen, ec, n); };
    if (secure)
        secure->async_read_some(asio::buffer(readBuf), std::move(onBytes));
    else
        socket.async_read_some(asio::buffer(readBuf), std::move(onBytes));
}

// Bytes arrived: hand every complete reply to its command's callback, in order.
void RedisClient::Impl::onRead(std::uint64_t gen, const boost::system::error_code& ec, std::size_t n)
{
    if (gen != generation || stopped)
        return;
    if (ec)
        return drop(ec == asio::error::eof ? "the server closed the connection" : ec.message());
    try {
        reader->feed(std::string_view(readBuf.data(), n));
        while (auto reply = reader->next()) {
            if (pending.empty())
                return drop("a reply arrived that no command asked for");
            Pending p = std::move(pending.front());
            pending.pop_front();
            lastReply = Clock::now();
            if (p.cb)
                p.cb(RedisResult{std::move(*reply), {}});
            // The callback may have stopped the client or dropped the connection.
            if (gen != generation || stopped)
                return;
        }
    } catch (const RedisProtocolError& e) {
        return drop(e.what());
    }
    armDeadline();
    doRead();
}

// Send everything queued since the last write began.
void RedisClient::Impl::doWrite()
{
    if (!writing.empty() || outgoing.empty() || (state != State::Open && state != State::Handshake))
        return;
    writing.swap(outgoing);
    auto onSent = [self = shared_from_this(), gen = generation, keep = secure](const boost::system::error_code& ec,
                                                                               std::size_t) { self->onWrite(gen, ec); };
    if (secure)
        asio::async_write(*secure, asio::buffer(writing), std::move(onSent));
    else
        asio::async_write(socket, asio::buffer(writing), std::move(onSent));
}

// Write done: the next batch, if any.
void RedisClient::Impl::onWrite(std::uint64_t gen, const boost::system::error_code& ec)
{
    if (gen != generation || stopped)
        return;
    if (ec)
        return drop(ec.message());
    writing.clear();
    doWrite();
}

// The timer follows the oldest command still waiting for its reply.
void RedisClient::Impl::armDeadline()
{
    if (pending.empty()) {
        deadline.cancel();
        return;
    }
    deadline.expires_at(pending.front().deadline);
    deadline.async_wait([self = shared_from_this(), gen = generation](const boost::system::error_code& ec) {
        self->onDeadline(gen, ec);
    });
}

// The oldest command's time is up: the connection is stuck, so it goes.
void RedisClient::Impl::onDeadline(std::uint64_t gen, const boost::system::error_code& ec)
{
    if (ec || gen != generation || stopped || (state != State::Open && state != State::Handshake))
        return;
    if (pending.empty() || pending.front().deadline > Clock::now())
        return armDeadline();
    drop("a command got no reply within " + std::to_string(options.commandTimeout.count()) + " ms");
}

void RedisClient::Impl::failPending(const std::string& why)
{
    std::deque<Pending> failed;
    failed.swap(pending);
    for (auto& p : failed) {
        ++errors;
        if (p.cb)
            p.cb(RedisResult{{}, why});
    }
}

// The one place where a connection's failure becomes a log line and a hook call.
void RedisClient::Impl::drop(const std::string& why)
{
    if (state != State::Open && state != State::Handshake)
        return;
    if (state == State::Open)
        serverLog("redis: connection to %s:%u lost: %s", options.host.c_str(), options.port, why.c_str());
    else
        logFailure("connection to " + options.host + ":" + std::to_string(options.port) + " refused: " + why);
    ++generation;
    boost::system::error_code ignored;
    socket.close(ignored);
    secure.reset();
    deadline.cancel();
    outgoing.clear();
    writing.clear();
    reader.reset();
    state = State::Waiting;
    failPending("Redis connection lost: " + why);
    if (disconnectedHook)
        disconnectedHook(why);
    if (!stopped && state == State::Waiting)
        scheduleRetry();
}

// Wait longer after each failed attempt, up to the maximum pause; each pause is
// drawn between half and all of its step, so nodes that lost Redis together do not
// come back in step.
void RedisClient::Impl::scheduleRetry()
{
    state = State::Waiting;
    const auto step = std::max<std::chrono::milliseconds::rep>(backoff.count(), 2);
    auto wait = std::chrono::milliseconds(step / 2 + static_cast<long long>(random() % (step / 2 + 1)));
    backoff = std::min(options.maxBackoff, backoff * 2);
    retry.expires_after(wait);
    retry.async_wait([self = shared_from_this(), gen = ++generation](const boost::system::error_code& ec) {
        if (ec || gen != self->generation || self->stopped)
            return;
        self->doResolve();
    });
}

void RedisClient::Impl::send(std::vector<std::string> args, Callback cb, bool handshake)
{
    if (state != State::Open && !(handshake && state == State::Handshake)) {
        ++errors;
        if (cb)
            cb(RedisResult{{}, stopped ? "the Redis client is stopped" : "Redis is not connected"});
        return;
    }
    outgoing += formatRedisCommand(args);
    pending.push_back({std::move(cb), Clock::now() + options.commandTimeout});
    if (pending.size() == 1)
        armDeadline();
    doWrite();
}

RedisClient::RedisClient(asio::io_context& io, RedisOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(options)))
{
}

RedisClient::~RedisClient()
{
    impl_->connectedHook = nullptr;
    impl_->disconnectedHook = nullptr;
    stop();
}

void RedisClient::start()
{
    if (!impl_->stopped)
        return;
    impl_->stopped = false;
    impl_->doResolve();
}

void RedisClient::stop()
{
    Impl& s = *impl_;
    if (s.stopped)
        return;
    s.stopped = true;
    ++s.generation;
    boost::system::error_code ignored;
    s.resolver.cancel();
    s.socket.close(ignored);
    s.secure.reset();
    s.deadline.cancel();
    s.retry.cancel();
    s.state = Impl::State::Idle;
    s.outgoing.clear();
    s.writing.clear();
    s.failPending("the Redis client is stopped");
}

bool RedisClient::connected() const { return impl_->state == Impl::State::Open; }

bool RedisClient::answeredWithin(std::chrono::milliseconds limit) const
{
    return connected() && Clock::now() - impl_->lastReply <= limit;
}

RedisCredentials readRedisCredentials(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw std::runtime_error("cannot read the Redis password file \"" + path + "\"");
    std::vector<std::string> lines;
    std::istringstream split(text.str());
    for (std::string line; std::getline(split, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    if (lines.empty() || lines.size() > 2)
        throw std::runtime_error("the Redis password file \"" + path +
                                 "\" holds one line (the password) or two (the ACL user, then its password)");
    RedisCredentials c;
    c.password = lines.back();
    if (lines.size() == 2)
        c.user = lines[0];
    return c;
}

void RedisClient::command(std::vector<std::string> args, Callback cb) { impl_->send(std::move(args), std::move(cb)); }

// There is one hook of each kind: a later call replaces it, and an empty function turns it off.
void RedisClient::onConnected(std::function<void()> f) { impl_->connectedHook = std::move(f); }
void RedisClient::onDisconnected(std::function<void(const std::string&)> f) { impl_->disconnectedHook = std::move(f); }

std::uint64_t RedisClient::errors() const { return impl_->errors; }
std::uint64_t RedisClient::reconnects() const { return impl_->connects; }

} // namespace server::cluster
