#include "server/transport/WsConnection.h"

#include "protocol/Limits.h"
#include "server/ServerLog.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace ws = protocol::ws;

namespace {

double steadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void PlainSendPath::send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                         std::size_t length, double now)
{
    ++calls_;
    ssize_t n = ::send(conn.fd(), buf->data() + offset, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    conn.onSendDone(buf, offset, length, n < 0 ? -static_cast<long>(errno) : static_cast<long>(n), now);
}

WsConnection::WsConnection(tcp::socket socket, std::uint64_t id, std::string address, const SocketSettings& settings,
                           Metrics& metrics, WsListener& listener, SendPath& sendPath, SocketPoller& poller)
    : metrics_(metrics), sendPath_(sendPath), poller_(poller), listener_(listener), id_(id),
      address_(std::move(address)), settings_(settings), parser_(protocol::kMaxClientMessage), budget_(settings)
{
    boost::system::error_code ec;
    fd_ = socket.release(ec);
    if (ec)
        fd_ = -1;
}

WsConnection::~WsConnection()
{
    poller_.remove(fd_); // a no-op once end() removed it
    closeFd();
}

void WsConnection::closeFd()
{
    if (fd_ < 0)
        return;
    sendPath_.closing(fd_);
    ::close(fd_);
    fd_ = -1;
}

void WsConnection::start(std::string_view handshakeAnswer, std::string_view earlyBytes, double now)
{
    lastHeard_ = now;
    lastProgress_ = now;
    nextPing_ = now + settings_.pingSeconds;
    if (fd_ < 0)
        return end("the socket could not be taken over", false);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (const int flags = ::fcntl(fd_, F_GETFL); flags >= 0)
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    if (settings_.sendBufferBytes > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &settings_.sendBufferBytes, sizeof settings_.sendBufferBytes);
    queueBytes(handshakeAnswer, now);
    if (!earlyBytes.empty()) {
        parser_.feed(earlyBytes.data(), earlyBytes.size());
        handleEvents(now);
    }
    if (finished_)
        return;
    if (!poller_.add(fd_, *this))
        end("the socket could not be watched", false);
}

void WsConnection::onReady(bool readable, bool writable)
{
    if (readable)
        onReadable();
    if (writable)
        onWritable();
}

// The socket has bytes (or its end, or an error): one read; what it leaves is
// reported again. Every complete frame is counted, then handled.
void WsConnection::onReadable()
{
    if (finished_)
        return;
    const ssize_t n = ::recv(fd_, poller_.readBuffer(), poller_.readBufferSize(), MSG_DONTWAIT);
    if (n == 0)
        return end("closed by the client", true);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        const bool normal = errno == ECONNRESET || closeSent_;
        return end(normal ? "closed by the client" : "read failed", normal);
    }
    const double now = steadyNow();
    lastHeard_ = now;
    metrics_.bytesIn += static_cast<std::uint64_t>(n);
    parser_.feed(poller_.readBuffer(), static_cast<std::size_t>(n));
    handleEvents(now);
    // A frame whose bytes trickle in keeps the socket from being silent; it must
    // still be complete within frameSeconds of its first byte.
    if (parser_.buffered() == 0)
        partialSince_ = -1;
    else if (partialSince_ < 0)
        partialSince_ = now;
}

void WsConnection::handleEvents(double now)
{
    using Kind = decltype(parser_)::Event::Kind;
    for (;;) {
        decltype(parser_)::Event e = parser_.next();
        if (e.kind == Kind::None)
            return;
        if (e.kind == Kind::Error) {
            serverLog("closing %s: %s", logAddress(address_).c_str(), e.error);
            closeWith(e.code, e.error, now);
            return;
        }
        if (e.kind == Kind::Close) {
            closeReceived_ = true;
            // Answer with the same code (a close without one is answered with 1000).
            if (!closeSent_)
                closeWith(e.code == protocol::CLOSE_NO_STATUS ? std::uint16_t{protocol::CLOSE_NORMAL} : e.code, {},
                          now);
            maybeFinish();
            return;
        }
        switch (budget_.count(e.wireBytes, now)) {
        case SocketBudget::Verdict::Accept:
            break;
        case SocketBudget::Verdict::Drop:
            continue;
        case SocketBudget::Verdict::Close:
            if (!closeSent_) {
                serverLog("closing %s: %s", logAddress(address_).c_str(), "it stays over its frame budget");
                closeWith(protocol::CLOSE_POLICY, "over the frame budget", now);
            }
            continue;
        }
        if (closeSent_)
            continue; // closing: frames are read only to find the close answer
        switch (e.kind) {
        case Kind::Message:
            ++metrics_.messagesIn;
            listener_.onWsMessage(*this, e.payload, now);
            if (finished_)
                return;
            break;
        case Kind::Ping: {
            std::string pong;
            ws::appendFrame<ws::Side::Server>(pong, ws::kPong, e.payload);
            queueBytes(pong, now);
            break;
        }
        default:
            break; // fragments and pongs: counted, nothing else to do
        }
    }
}

void WsConnection::sendWire(const std::shared_ptr<const std::string>& wire, int frames, double now)
{
    if (finished_ || closeSent_)
        return;
    metrics_.messagesOut += static_cast<std::uint64_t>(frames);
    metrics_.bytesOut += wire->size();
    sendOrQueue(wire, 0, wire->size(), now);
}

void WsConnection::sendBinary(std::string_view payload, double now)
{
    if (finished_ || closeSent_)
        return;
    std::string f;
    f.reserve(payload.size() + 4);
    ws::appendFrame<ws::Side::Server>(f, ws::kBinary, payload);
    ++metrics_.messagesOut;
    metrics_.bytesOut += f.size();
    queueBytes(f, now);
}

void WsConnection::closeWith(std::uint16_t code, std::string_view reason, double now)
{
    if (finished_ || closeSent_)
        return;
    queueBytes(ws::closeFrame<ws::Side::Server>(code, reason), now);
    closeSent_ = true;
    closeDeadline_ = now + settings_.closeSeconds;
    maybeFinish();
}

void WsConnection::queueBytes(std::string_view bytes, double now)
{
    sendOrQueue(std::make_shared<const std::string>(bytes), 0, bytes.size(), now);
}

// Nothing pending: one send. Otherwise the bytes wait behind the pending ones.
void WsConnection::sendOrQueue(const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length,
                               double now)
{
    if (finished_ || length == 0)
        return;
    if (!inFlight_ && queueOff_ == queue_.size()) {
        inFlight_ = true;
        sendPath_.send(*this, buf, offset, length, now);
        return;
    }
    if (queue_.size() - queueOff_ + length > settings_.maxQueuedBytes) {
        serverLog("dropping %s: %s", logAddress(address_).c_str(), "it does not keep up with the room's frames");
        return end("does not keep up", false);
    }
    if (queueOff_ > 0 && queueOff_ == queue_.size()) {
        queue_.clear();
        queueOff_ = 0;
    }
    queue_.append(*buf, offset, length);
}

void WsConnection::onSendDone(const std::shared_ptr<const std::string>& buf, std::size_t offset, std::size_t length,
                              long result, double now)
{
    inFlight_ = false;
    if (finished_) {
        // The socket was kept open for this send (its descriptor must not be reused
        // while a batched send still names it).
        closeFd();
        return;
    }
    std::size_t sent = 0;
    if (result < 0) {
        if (result != -EAGAIN && result != -EWOULDBLOCK && result != -EINTR)
            return end("send failed", result == -EPIPE || result == -ECONNRESET);
    } else {
        sent = static_cast<std::size_t>(result);
        if (sent > 0)
            lastProgress_ = now;
    }
    if (sent < length) {
        // The rest goes in front of anything queued meanwhile.
        std::string rest = buf->substr(offset + sent, length - sent);
        if (queue_.size() - queueOff_ + rest.size() > settings_.maxQueuedBytes) {
            serverLog("dropping %s: %s", logAddress(address_).c_str(), "it does not keep up with the room's frames");
            return end("does not keep up", false);
        }
        queue_.insert(queueOff_, rest);
    }
    if (queueOff_ < queue_.size()) {
        if (sent == length)
            flushQueue(now); // queued behind a batched send: try at once
        else
            doWaitWritable();
    } else {
        maybeFinish();
    }
}

// Wait until the socket takes bytes again: the poller reports it writable until
// the queue is empty.
void WsConnection::doWaitWritable()
{
    if (waitingWritable_ || finished_)
        return;
    waitingWritable_ = true;
    poller_.wantWrite(fd_, true);
}

// The socket takes bytes: send from the queue.
void WsConnection::onWritable()
{
    if (finished_ || !waitingWritable_)
        return;
    flushQueue(steadyNow());
}

void WsConnection::flushQueue(double now)
{
    while (queueOff_ < queue_.size()) {
        ssize_t n = ::send(fd_, queue_.data() + queueOff_, queue_.size() - queueOff_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return end("send failed", errno == EPIPE || errno == ECONNRESET);
        }
        queueOff_ += static_cast<std::size_t>(n);
        lastProgress_ = now;
    }
    if (queueOff_ == queue_.size()) {
        queue_.clear();
        queueOff_ = 0;
        if (waitingWritable_) {
            waitingWritable_ = false;
            poller_.wantWrite(fd_, false);
        }
        maybeFinish();
    } else {
        doWaitWritable();
    }
}

// After both close frames, once everything queued has left, the TCP side closes.
// After a broken frame the client's close answer cannot be found in the stream: the
// write side is shut instead, and the socket ends at the client's EOF.
void WsConnection::maybeFinish()
{
    if (finished_ || !closeSent_ || inFlight_ || queueOff_ < queue_.size())
        return;
    if (closeReceived_)
        return end("closed", true);
    if (parser_.failed() && !halfClosed_) {
        halfClosed_ = true;
        ::shutdown(fd_, SHUT_WR);
    }
}

void WsConnection::sweep(double now)
{
    if (finished_)
        return;
    if (closeSent_ && now >= closeDeadline_)
        return end("close handshake not finished in time", true);
    if (now - lastHeard_ >= settings_.silentSeconds) {
        serverLog("dropping %s: %s", logAddress(address_).c_str(), "silent for too long");
        return end("silent", false);
    }
    if (partialSince_ >= 0 && now - partialSince_ >= settings_.frameSeconds) {
        serverLog("dropping %s: %s", logAddress(address_).c_str(), "a frame it began never finished");
        return end("frame not finished in time", false);
    }
    if ((inFlight_ || queueOff_ < queue_.size()) && now - lastProgress_ >= settings_.writeStallSeconds) {
        serverLog("dropping %s: %s", logAddress(address_).c_str(), "its writes made no progress");
        return end("write stalled", false);
    }
    if (!closeSent_ && now >= nextPing_) {
        nextPing_ = now + settings_.pingSeconds;
        std::string ping;
        ws::appendFrame<ws::Side::Server>(ping, ws::kPing, {});
        queueBytes(ping, now);
    }
}

void WsConnection::pausedFor(double seconds)
{
    lastProgress_ += seconds;
    lastHeard_ += seconds;
    closeDeadline_ += seconds;
}

void WsConnection::cut() { end("cut at server stop", true); }

// The one place where a connection's end becomes a log line and a listener call.
void WsConnection::end(const char* why, bool normal)
{
    if (finished_)
        return;
    finished_ = true;
    if (!normal)
        serverLog("connection %s ended: %s", logAddress(address_).c_str(), why);
    if (closeSent_ && !halfClosed_ && fd_ >= 0)
        ::shutdown(fd_, SHUT_WR);
    poller_.remove(fd_);
    waitingWritable_ = false;
    if (!inFlight_)
        closeFd();
    queue_.clear();
    queueOff_ = 0;
    listener_.onWsEnded(*this);
}

} // namespace server
