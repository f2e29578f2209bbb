/*
 * Keeps one TCP connection to Redis open and pairs replies with commands purely by their order. A
 * command's bytes go into outgoing and its callback into pending; writes drain the first, and each
 * reply read takes the front of the second. A lost connection fails what is pending, waits and
 * connects again, until stop() ends the cycle. Asynchronous handlers carry the generation they
 * were started under, and raising that number silences the ones left over from earlier. There are
 * no locks, so everything relies on running on the io_context's single thread.
 */
#include "server/cluster/RedisClient.h"

#include "server/ServerLog.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <deque>

namespace server::cluster {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Shared with the handlers in flight, so it can outlive the RedisClient until the last of them has
// returned.
struct RedisClient::Impl : std::enable_shared_from_this<RedisClient::Impl> {
    Impl(asio::io_context& io, RedisOptions o)
        : io(io), options(std::move(o)), resolver(io), socket(io), deadline(io), retry(io),
          backoff(options.minBackoff) {}

    // Connecting covers both the lookup and the connect, Waiting is the pause before the next
    // attempt, and Idle means not started or stopped. Commands are accepted only in Open.
    enum class State { Idle, Connecting, Open, Waiting };

    // The timeout is the same for all commands, so the queue is also ordered by deadline and
    // looking at the front is enough.
    struct Pending {
        Callback cb;
        Clock::time_point deadline;
    };

    void doResolve();
    void onResolve(std::uint64_t gen, const boost::system::error_code& ec, tcp::resolver::results_type results);
    void onConnect(std::uint64_t gen, const boost::system::error_code& ec);
    void doRead();
    void onRead(std::uint64_t gen, const boost::system::error_code& ec, std::size_t n);
    void doWrite();
    void onWrite(std::uint64_t gen, const boost::system::error_code& ec);
    void armDeadline();
    void onDeadline(std::uint64_t gen, const boost::system::error_code& ec);
    void drop(const std::string& why);
    void scheduleRetry();
    void failPending(const std::string& why);
    void send(std::vector<std::string> args, Callback cb);

    asio::io_context& io;
    RedisOptions options;
    tcp::resolver resolver;
    tcp::socket socket;
    asio::steady_timer deadline;
    asio::steady_timer retry;
    State state = State::Idle;
    std::uint64_t generation = 0; // handlers of an older connection ignore their result
    std::chrono::milliseconds backoff;
    // Made anew for each connection, so half a reply from a lost one cannot mix with the next
    // one's bytes.
    std::unique_ptr<RedisReplyReader> reader;
    std::array<char, 16384> readBuf{};
    std::string outgoing; // formatted commands waiting for the current write to finish
    // Being non-empty also serves as the sign that a write is in progress.
    std::string writing;  // the bytes of the write in flight
    std::deque<Pending> pending;
    std::function<void()> connectedHook;
    std::function<void(const std::string&)> disconnectedHook;
    std::uint64_t errors = 0;
    std::uint64_t connects = 0;
    bool stopped = true;
    bool everConnected = false;
};

// Look the host up (an address or a name).
void RedisClient::Impl::doResolve() {
    state = State::Connecting;
    auto gen = ++generation;
    resolver.async_resolve(options.host, std::to_string(options.port),
                           [self = shared_from_this(), gen](const boost::system::error_code& ec,
                                                            tcp::resolver::results_type results) {
                               self->onResolve(gen, ec, std::move(results));
                           });
}

// Host known: connect to the first address that answers.
void RedisClient::Impl::onResolve(std::uint64_t gen, const boost::system::error_code& ec,
                                  tcp::resolver::results_type results) {
    if (gen != generation || stopped) return;
    if (ec) {
        serverLog("redis: cannot resolve %s: %s", options.host.c_str(), ec.message().c_str());
        return scheduleRetry();
    }
    // A connect that hangs (a dropped SYN) counts against the command deadline.
    deadline.expires_after(options.commandTimeout * 2);
    // With the default timeout of 500 ms a connect gets 1000 ms. The timer only closes the socket;
    // the connect then ends with an error, and onConnect schedules the retry as for other
    // failures.
    deadline.async_wait([self = shared_from_this(), gen](const boost::system::error_code& e) {
        if (e || gen != self->generation || self->state != State::Connecting) return;
        boost::system::error_code ignored;
        self->socket.close(ignored);
    });
    asio::async_connect(socket, results,
                        [self = shared_from_this(), gen](const boost::system::error_code& e, const tcp::endpoint&) {
                            self->onConnect(gen, e);
                        });
}

// Connected: reset the pause, run the hook, start reading.
void RedisClient::Impl::onConnect(std::uint64_t gen, const boost::system::error_code& ec) {
    if (gen != generation || stopped) return;
    // The same timer watches over commands once the connection is open.
    deadline.cancel();
    if (ec) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return scheduleRetry();
    }
    boost::system::error_code ignored;
    // Sends small commands at once instead of letting TCP hold them back to fill a packet. A
    // failure costs only latency, so it is ignored.
    socket.set_option(tcp::no_delay(true), ignored);
    state = State::Open;
    reader = std::make_unique<RedisReplyReader>();
    backoff = options.minBackoff;
    if (everConnected) ++connects;
    everConnected = true;
    serverLog("redis: connected to %s:%u", options.host.c_str(), options.port);
    doRead();
    // Comes last, when the state is Open and the reader exists, so the hook can issue commands.
    // The read above has only been started; its handler cannot run until this one returns.
    if (connectedHook) connectedHook();
}

// Wait for reply bytes.
void RedisClient::Impl::doRead() {
    socket.async_read_some(asio::buffer(readBuf),
                           [self = shared_from_this(), gen = generation](const boost::system::error_code& ec,
                                                                         std::size_t n) { self->onRead(gen, ec, n); });
}

// Bytes arrived: hand every complete reply to its command's callback, in order.
void RedisClient::Impl::onRead(std::uint64_t gen, const boost::system::error_code& ec, std::size_t n) {
    if (gen != generation || stopped) return;
    if (ec) return drop(ec == asio::error::eof ? "the server closed the connection" : ec.message());
    try {
        reader->feed(std::string_view(readBuf.data(), n));
        // One read may bring several replies or only part of one; the loop ends when no complete
        // reply is left.
        while (auto reply = reader->next()) {
            // With nothing pending, the pairing of replies and commands is lost, and only a new
            // connection restores it.
            if (pending.empty()) return drop("a reply arrived that no command asked for");
            // Taken off the queue before the call, because the callback may send a command or stop
            // the client, and both work on pending.
            Pending p = std::move(pending.front());
            pending.pop_front();
            if (p.cb) p.cb(RedisResult{std::move(*reply), {}});
            // The callback may have stopped the client or dropped the connection.
            if (gen != generation || stopped) return;
        }
    } catch (const RedisProtocolError& e) {
        return drop(e.what());
    }
    // The front of the queue may have changed, so the timer moves to the command that is now
    // oldest.
    armDeadline();
    doRead();
}

// Send everything queued since the last write began.
void RedisClient::Impl::doWrite() {
    // Only one write runs at a time. If A, B and C are sent in a row, A goes out alone, B and C
    // gather in outgoing, and onWrite then sends those two together.
    if (!writing.empty() || outgoing.empty() || state != State::Open) return;
    writing.swap(outgoing);
    asio::async_write(socket, asio::buffer(writing),
                      [self = shared_from_this(), gen = generation](const boost::system::error_code& ec,
                                                                    std::size_t) { self->onWrite(gen, ec); });
}

// Write done: the next batch, if any.
void RedisClient::Impl::onWrite(std::uint64_t gen, const boost::system::error_code& ec) {
    if (gen != generation || stopped) return;
    if (ec) return drop(ec.message());
    // Must come before doWrite(), which returns at once while writing holds bytes.
    writing.clear();
    doWrite();
}

// The timer follows the oldest command still waiting for its reply.
void RedisClient::Impl::armDeadline() {
    if (pending.empty()) {
        deadline.cancel();
        return;
    }
    // Moving the expiry cancels the earlier wait, whose handler then arrives with an error and is
    // ignored.
    deadline.expires_at(pending.front().deadline);
    deadline.async_wait([self = shared_from_this(), gen = generation](const boost::system::error_code& ec) {
        self->onDeadline(gen, ec);
    });
}

// The oldest command's time is up: the connection is stuck, so it goes.
void RedisClient::Impl::onDeadline(std::uint64_t gen, const boost::system::error_code& ec) {
    if (ec || gen != generation || stopped || state != State::Open) return;
    // A handler already queued when the timer was moved still arrives without an error, so the
    // front's deadline is checked again before the connection is given up.
    if (pending.empty() || pending.front().deadline > Clock::now()) return armDeadline();
    drop("a command got no reply within " + std::to_string(options.commandTimeout.count()) + " ms");
}

// Moves the queue aside first, so callbacks that call back into the client find it empty and
// cannot disturb the loop.
void RedisClient::Impl::failPending(const std::string& why) {
    std::deque<Pending> failed;
    failed.swap(pending);
    for (auto& p : failed) {
        ++errors;
        if (p.cb) p.cb(RedisResult{{}, why});
    }
}

// The one place where a connection's failure becomes a log line and a hook call.
void RedisClient::Impl::drop(const std::string& why) {
    // Lets one connection be dropped only once, which keeps the log line and the hook call single.
    if (state != State::Open) return;
    serverLog("redis: connection to %s:%u lost: %s", options.host.c_str(), options.port, why.c_str());
    ++generation;
    boost::system::error_code ignored;
    socket.close(ignored);
    deadline.cancel();
    // Unsent commands are not carried over to the next connection; their callbacks get the failure
    // below.
    outgoing.clear();
    writing.clear();
    reader.reset();
    // Set before any callback runs, so a command issued from one fails at once instead of joining
    // a dead queue.
    state = State::Waiting;
    failPending("Redis connection lost: " + why);
    if (disconnectedHook) disconnectedHook(why);
    // A callback or the hook may have stopped the client, or stopped and restarted it; a second
    // attempt must not start then.
    if (!stopped && state == State::Waiting) scheduleRetry();
}

// Wait a little longer after each failed attempt, up to the maximum pause.
void RedisClient::Impl::scheduleRetry() {
    state = State::Waiting;
    auto wait = backoff;
    // With the defaults the pauses run 100, 200, 400, 800, 1600 and then 2000 ms, until a connect
    // succeeds and resets them.
    backoff = std::min(options.maxBackoff, backoff * 2);
    retry.expires_after(wait);
    retry.async_wait([self = shared_from_this(), gen = ++generation](const boost::system::error_code& ec) {
        if (ec || gen != self->generation || self->stopped) return;
        self->doResolve();
    });
}

// When the connection is not open, cb runs inside this call, before it returns; otherwise it runs
// later from a handler or from stop().
void RedisClient::Impl::send(std::vector<std::string> args, Callback cb) {
    if (state != State::Open) {
        ++errors;
        if (cb) cb(RedisResult{{}, stopped ? "the Redis client is stopped" : "Redis is not connected"});
        return;
    }
    outgoing += formatRedisCommand(args);
    // Queued in the same order as the bytes were appended, which is what lets onRead match replies
    // to callbacks.
    pending.push_back({std::move(cb), Clock::now() + options.commandTimeout});
    // With more than one pending, the timer already follows an older command.
    if (pending.size() == 1) armDeadline();
    doWrite();
}

RedisClient::RedisClient(asio::io_context& io, RedisOptions options)
    : impl_(std::make_shared<Impl>(io, std::move(options))) {}

// The hooks go first because Impl may live on in queued handlers. Commands still pending get their
// failure callback from within this destructor.
RedisClient::~RedisClient() {
    impl_->connectedHook = nullptr;
    impl_->disconnectedHook = nullptr;
    stop();
}

void RedisClient::start() {
    if (!impl_->stopped) return;
    impl_->stopped = false;
    impl_->doResolve();
}

// Does not call the disconnected hook, which is kept for connections that are lost. A later
// start() may connect again.
void RedisClient::stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    ++s.generation;
    boost::system::error_code ignored;
    s.resolver.cancel();
    s.socket.close(ignored);
    s.deadline.cancel();
    s.retry.cancel();
    s.state = Impl::State::Idle;
    s.outgoing.clear();
    s.writing.clear();
    // Left to the end so that callbacks see a client that is fully stopped.
    s.failPending("the Redis client is stopped");
}

bool RedisClient::connected() const { return impl_->state == Impl::State::Open; }

void RedisClient::command(std::vector<std::string> args, Callback cb) { impl_->send(std::move(args), std::move(cb)); }

// There is one hook of each kind: a later call replaces it, and an empty function turns it off.
void RedisClient::onConnected(std::function<void()> f) { impl_->connectedHook = std::move(f); }
void RedisClient::onDisconnected(std::function<void(const std::string&)> f) { impl_->disconnectedHook = std::move(f); }

std::uint64_t RedisClient::errors() const { return impl_->errors; }
std::uint64_t RedisClient::reconnects() const { return impl_->connects; }

} // namespace server::cluster
