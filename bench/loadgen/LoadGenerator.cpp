/*
 * Runs many game clients on one thread and records how long their moves take to come back, with
 * the traffic seen meanwhile. A single epoll loop carries the players through their stages:
 * matchmaking over HTTP, WebSocket upgrade, join, then timed moves. Joins run a limited number at
 * a time; when none is left, go() fixes the measuring window and fills the timer heap, in sync
 * mode after a line on stdin. From then on timers send moves, incoming messages settle them, and
 * advance() ends the run. Epoll data and timers hold indices into players_, which keeps its size
 * throughout.
 */
#include "bench/loadgen/LoadGenerator.h"

#include "bench/loadgen/ClientFrames.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <utility>

namespace loadgen {

namespace {

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kSecond = 1000 * kMs;
// Stands in event data where sockets carry a player index; an index comes from an int and cannot
// reach this value.
constexpr std::uint32_t kStdinTag = 0xFFFFFFFFu;

// The k-th source address: 127.1.0.1 onwards, 250 per /24, then on into 127.2.x.y.
std::uint32_t sourceAddress(int k) {
    const auto u = static_cast<std::uint32_t>(k);
    return (127u << 24) | ((1u + u / 64000u) << 16) | (((u / 250u) % 256u) << 8) | (u % 250u + 1u);
}

// [13, {"name": token, "x": dx}] with dx a 32-bit float.
std::string moveMessage(const std::string& token, float dx) {
    std::string s = "\x92\x0d\x82\xa4name";
    // The MessagePack short string form keeps the length in five bits, so the token must stay
    // under 32 bytes; "t12_345" has 7 and gives 0xA7.
    s.push_back(static_cast<char>(0xA0 | token.size()));
    s += token;
    s += "\xa1x";
    // The float's bits are sent high byte first after the 0xCA marker: 0.2f becomes CA 3E 4C CC
    // CD.
    std::uint32_t u;
    std::memcpy(&u, &dx, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return s;
}

const std::string kStartGame = "\x92\x0d\x81\xaastart_game\xca\x3f\x80\x00\x00";

// Passed through from left to right, except that a ceiling run skips the two Http stages. Done is
// set by fail() alone and is final.
enum class Stage { Waiting, HttpConnecting, HttpReading, WsConnecting, WsUpgrading, Upgraded, Joined, Done };

struct Player {
    int fd = -1;
    Stage stage = Stage::Waiting;
    int index = 0;          // global index: source address and tokens
    bool writable = false;  // EPOLLOUT is on
    std::string in;         // HTTP bytes before the upgrade
    // While this is not empty EPOLLOUT is on and further sends are appended, which keeps the bytes
    // in order.
    std::string out;        // bytes a short send left behind
    std::string wsPath;
    ServerFrameReader reader;
    // Room messages can come in pairs, a code of 13 to 15 and then its body; this holds the code
    // until the body arrives, 0 meaning that a code is expected.
    unsigned char lastCode = 0;
    bool started = false, pending = false;
    std::int64_t sentAt = 0;
    std::string token;
    int seq = 0, dir = 1;
};

enum class Phase { Joining, Ready, Going, Over };

class Generator {
public:
    explicit Generator(const LoadgenOptions& o) : o_(o), players_(static_cast<std::size_t>(o.clients)) {
        r_.clients = o.clients;
        for (int i = 0; i < o.clients; ++i) players_[static_cast<std::size_t>(i)].index = o.sourceOffset + i;
        // The offset changes the seed, so generators with different offsets draw different
        // sequences, while the same offset repeats its own.
        rng_ ^= static_cast<std::uint64_t>(o.sourceOffset + 1) * 0x9E3779B97F4A7C15ull;
    }
    ~Generator() {
        for (Player& p : players_)
            if (p.fd >= 0) ::close(p.fd);
        if (ep_ >= 0) ::close(ep_);
    }

    LoadgenResult run() {
        if (!resolve()) {
            r_.failures = o_.clients;
            return std::move(r_);
        }
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        const std::int64_t joinDeadline = nowNs() + static_cast<std::int64_t>(o_.joinTimeout * 1e9);
        for (int i = 0; i < o_.clients; ++i) queue_.push_back(i);
        startJoins();
        std::vector<epoll_event> events(4096);
        while (phase_ != Phase::Over) {
            std::int64_t now = nowNs();
            // Wakes after about 50 ms at the latest, so the join deadline is noticed even when no
            // socket stirs.
            std::int64_t due = now + 50 * kMs;
            if (!timers_.empty()) due = std::min(due, timers_.top().first);
            if (phase_ == Phase::Going) due = std::min(due, nextPhaseAt());
            // Rounded up: 1.2 ms left waits 2 ms. Rounding down would give 0 near the end and spin
            // until the time came.
            const int timeout = static_cast<int>(std::max<std::int64_t>(0, (due - now + kMs - 1) / kMs));
            const int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                const epoll_event& e = events[static_cast<std::size_t>(i)];
                if (e.data.u32 == kStdinTag) {
                    onStdin();
                    continue;
                }
                onEvent(players_[e.data.u32], e.events);
            }
            now = nowNs();
            if (phase_ == Phase::Joining) {
                if (now > joinDeadline) {
                    // Emptied first, because fail() can call startJoins(), which would otherwise
                    // open connections for players still queued.
                    queue_.clear();
                    for (Player& p : players_)
                        if (p.stage != Stage::Joined && p.stage != Stage::Done) fail(p, "joining timed out");
                }
                if (joining_ == 0 && queue_.empty()) onJoinPhaseOver();
            }
            if (phase_ == Phase::Going) advance(now);
            while (phase_ == Phase::Going && !timers_.empty() && timers_.top().first <= now) {
                const int i = timers_.top().second;
                timers_.pop();
                onTimer(players_[static_cast<std::size_t>(i)], now);
            }
        }
        r_.seconds = static_cast<double>(measureEnd_ - measureStart_) / 1e9;
        return std::move(r_);
    }

private:
    bool resolve() {
        addr_.sin_family = AF_INET;
        addr_.sin_port = htons(static_cast<std::uint16_t>(o_.port));
        if (::inet_pton(AF_INET, o_.host.c_str(), &addr_.sin_addr) != 1) {
            addrinfo hints{}, *res = nullptr;
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            if (::getaddrinfo(o_.host.c_str(), nullptr, &hints, &res) != 0 || !res) {
                problem("cannot resolve " + o_.host);
                return false;
            }
            addr_.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            ::freeaddrinfo(res);
        }
        // On Linux every 127.x.y.z address is local and can be bound without setup, so source
        // addresses are spread for loopback targets alone. Each source address has its own range
        // of ports, which lifts the limit on connections to one server port.
        spread_ = o_.spreadSources && (ntohl(addr_.sin_addr.s_addr) >> 24) == 127;
        return true;
    }

    void problem(const std::string& why) {
        if (r_.firstProblem.empty()) r_.firstProblem = why;
    }

    std::uint32_t random() {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        return static_cast<std::uint32_t>(rng_);
    }

    // ---- joining ----------------------------------------------------------

    void startJoins() {
        while (joining_ < o_.parallel && !queue_.empty()) {
            const int i = queue_.front();
            queue_.pop_front();
            Player& p = players_[static_cast<std::size_t>(i)];
            ++joining_;
            if (o_.ceiling) {
                p.wsPath = "/ceiling";
                doConnect(p, Stage::WsConnecting);
            } else {
                doConnect(p, Stage::HttpConnecting);
            }
        }
    }

    // Opens a non-blocking connection from the player's own address.
    void doConnect(Player& p, Stage stage) {
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0) return fail(p, std::string("socket: ") + std::strerror(errno));
        // Small frames leave at once instead of being held back by Nagle's algorithm, which would
        // add to the latencies.
        int one = 1;
        ::setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The socket option leaves the choice of port to connect(), where it need differ only per
        // destination; a bind with port 0 would otherwise reserve one per source address.
        if (spread_) {
            ::setsockopt(p.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
            sockaddr_in src{};
            src.sin_family = AF_INET;
            src.sin_addr.s_addr = htonl(sourceAddress(p.index));
            if (::bind(p.fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0)
                return fail(p, std::string("bind: ") + std::strerror(errno));
        }
        if (::connect(p.fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0 && errno != EINPROGRESS)
            return fail(p, std::string("connect: ") + std::strerror(errno));
        p.stage = stage;
        p.writable = true;
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.u32 = static_cast<std::uint32_t>(&p - players_.data());
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, p.fd, &ev);
    }

    // The connection is up (or failed): send the matchmaking request or the upgrade.
    void onConnected(Player& p) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return fail(p, std::string("connect: ") + std::strerror(err));
        const std::string hostPort = o_.host + ":" + std::to_string(o_.port);
        std::string req;
        if (p.stage == Stage::HttpConnecting) {
            // The length of 2 is the body {}. Connection: close makes the end of the stream mark
            // the end of the answer, which onReadable() relies on when no length is given.
            req = "POST /matchmake/joinOrCreate/" + o_.roomName + " HTTP/1.1\r\nHost: " + hostPort +
                  "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                  "Connection: close\r\n\r\n{}";
            p.stage = Stage::HttpReading;
        } else {
            req = "GET " + p.wsPath + " HTTP/1.1\r\nHost: " + hostPort +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n";
            p.stage = Stage::WsUpgrading;
        }
        p.in.clear();
        send(p, req);
        // Write interest ends once the whole request is out; left-over bytes keep it on for
        // flush(). A failed send has closed the socket already.
        if (p.stage != Stage::Done && p.out.empty()) watch(p, false);
    }

    // The matchmaker's whole answer is in: take the seat's address and upgrade to it.
    void onMatchmade(Player& p) {
        const std::size_t end = p.in.find("\r\n\r\n");
        const std::string status = p.in.substr(0, p.in.find("\r\n"));
        // In "HTTP/1.1 200 OK" the code begins at index 9 and ends before index 12, hence the
        // shortest length accepted.
        if (end == std::string::npos || status.size() < 12 || status.compare(9, 3, "200") != 0)
            return fail(p, "matchmaking answered \"" + status + "\"");
        // Parsing does not throw here: bad JSON yields a discarded value, and the at() calls on it
        // then throw into the catch below.
        auto j = nlohmann::json::parse(p.in.begin() + static_cast<std::ptrdiff_t>(end + 4), p.in.end(), nullptr, false);
        try {
            p.wsPath = "/" + j.at("room").at("processId").get<std::string>() + "/" +
                       j.at("room").at("roomId").get<std::string>() +
                       "?sessionId=" + j.at("sessionId").get<std::string>();
        } catch (const std::exception&) {
            return fail(p, "matchmaking answer without room, processId or sessionId");
        }
        // doConnect() overwrites fd, so the HTTP socket has to be closed first.
        closeFd(p);
        p.in.clear();
        doConnect(p, Stage::WsConnecting);
    }

    void onJoined(Player& p) {
        // A repeated join message must not count twice or give back a second place.
        if (p.stage != Stage::Upgraded) return;
        p.stage = Stage::Joined;
        ++r_.joined;
        --joining_;
        startJoins();
    }

    void onJoinPhaseOver() {
        if (o_.sync) {
            std::printf("READY joined %d of %d\n", r_.joined, o_.clients);
            std::fflush(stdout);
            phase_ = Phase::Ready;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = kStdinTag;
            if (::epoll_ctl(ep_, EPOLL_CTL_ADD, 0, &ev) != 0) go(); // stdin is not pollable: go at once
        } else {
            go();
        }
    }

    void onStdin() {
        char b[256];
        const ssize_t n = ::read(0, b, sizeof b);
        // End of input and read errors start the run as a newline does. Stdin leaves the epoll
        // set, since a closed one would keep reporting itself ready.
        if (n <= 0 || std::memchr(b, '\n', static_cast<std::size_t>(n))) {
            ::epoll_ctl(ep_, EPOLL_CTL_DEL, 0, nullptr);
            go();
        }
    }

    // ---- moving -----------------------------------------------------------

    // Everyone starts its room's match (only the owner is heard), moves begin 0.6 s
    // later, the window opens after the warm-up.
    void go() {
        const std::int64_t now = nowNs();
        // With a warm-up of 2 s and 10 s of measuring, moves begin at 0.6 s and the window runs
        // from 2.6 s to 12.6 s.
        moveFrom_ = now + 600 * kMs;
        measureStart_ = moveFrom_ + static_cast<std::int64_t>(o_.warmup * 1e9);
        measureEnd_ = measureStart_ + static_cast<std::int64_t>(o_.seconds * 1e9);
        phase_ = Phase::Going;
        // First timers are scattered over one move interval, so the clients do not all send at
        // once.
        for (std::size_t i = 0; i < players_.size(); ++i)
            if (players_[i].stage == Stage::Joined)
                timers_.push({now + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(o_.moveMs)) * kMs,
                              static_cast<int>(i)});
    }

    std::int64_t nextPhaseAt() const { return measuring_ ? measureEnd_ : measureStart_; }

    void advance(std::int64_t now) {
        if (!measuring_ && now >= measureStart_) measuring_ = true;
        if (measuring_ && now >= measureEnd_) {
            measuring_ = false;
            phase_ = Phase::Over;
        }
    }

    void onTimer(Player& p, std::int64_t now) {
        // A failed client's timer stays in the heap until it comes up; it ends here and is not set
        // again.
        if (p.stage != Stage::Joined) return;
        if (!p.started) {
            p.started = true;
            sendMessage(p, kStartGame);
        } else if (now >= moveFrom_) {
            if (p.pending && now - p.sentAt > kSecond) { // lost or very late: a miss
                if (measuring_) {
                    // Recorded as 1000 ms, so unanswered moves still weigh on the latencies
                    // instead of vanishing.
                    r_.latenciesMs.push_back(1000.0);
                    ++r_.lateMoves;
                }
                p.pending = false;
            }
            // At most one move is awaited at a time; while its answer is outstanding this turn
            // passes without sending.
            if (!p.pending) {
                p.token = "t" + std::to_string(p.index) + "_" + std::to_string(++p.seq);
                p.dir = -p.dir;
                // This is the loop's time for the whole batch, so delay from timers handled
                // earlier in it counts as latency.
                p.sentAt = now;
                p.pending = true;
                sendMessage(p, moveMessage(p.token, 0.2f * static_cast<float>(p.dir)));
            }
        }
        // Checked again, as sending may have failed the player. With moveMs at 100 the next turn
        // comes 100 to 120 ms on; the random part keeps clients from falling into step.
        if (p.stage == Stage::Joined) {
            const auto jitter = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(o_.moveMs / 5 + 1));
            timers_.push({now + (o_.moveMs + jitter) * kMs, static_cast<int>(&p - players_.data())});
        }
    }

    // ---- socket events ----------------------------------------------------

    void onEvent(Player& p, std::uint32_t events) {
        if (p.stage == Stage::Done) return;
        if (p.stage == Stage::HttpConnecting || p.stage == Stage::WsConnecting) return onConnected(p);
        if (events & EPOLLOUT) {
            flush(p);
            if (p.stage == Stage::Done) return;
        }
        // Errors and hang-ups are read too: recv() then returns the cause, and fail() records it.
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) onReadable(p);
    }

    void onReadable(Player& p) {
        for (;;) {
            const ssize_t n = ::recv(p.fd, buf_, sizeof buf_, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                if (p.stage == Stage::HttpReading && n == 0) return onMatchmade(p);
                return fail(p, n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno));
            }
            const auto size = static_cast<std::size_t>(n);
            if (p.stage == Stage::HttpReading) {
                p.in.append(buf_, size);
                if (httpComplete(p.in)) return onMatchmade(p);
            } else if (p.stage == Stage::WsUpgrading) {
                p.in.append(buf_, size);
                const std::size_t end = p.in.find("\r\n\r\n");
                if (end != std::string::npos) {
                    if (p.in.compare(0, 12, "HTTP/1.1 101") != 0)
                        return fail(p, "upgrade answered \"" + p.in.substr(0, p.in.find("\r\n")) + "\"");
                    p.stage = Stage::Upgraded;
                    // The first frames can arrive in the same read as the upgrade answer; without
                    // this they would be lost.
                    p.reader.feed(p.in.data() + end + 4, p.in.size() - end - 4);
                    p.in.clear();
                    p.in.shrink_to_fit();
                    readFrames(p);
                }
            } else {
                p.reader.feed(buf_, size);
                readFrames(p);
            }
            // A short read means the socket is drained for now; epoll is level-triggered here and
            // reports whatever comes later.
            if (p.stage == Stage::Done || size < sizeof buf_) return;
        }
    }

    // Whether an HTTP answer with a Content-Length has all of its body.
    static bool httpComplete(const std::string& in) {
        const std::size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::size_t at = in.find("Content-Length:");
        if (at == std::string::npos || at > end) at = in.find("content-length:");
        // A match beyond the header end lies in the body and does not count. False here leaves
        // onReadable() to wait for the close.
        if (at == std::string::npos || at > end) return false;
        const long len = std::strtol(in.c_str() + at + 15, nullptr, 10);
        return in.size() >= end + 4 + static_cast<std::size_t>(std::max(0L, len));
    }

    void readFrames(Player& p) {
        using Kind = ServerFrameReader::Frame::Kind;
        // Taken once before decoding, so work on earlier frames of the batch is not added to later
        // latencies.
        const std::int64_t now = nowNs();
        for (auto f = p.reader.next(); f.kind != Kind::None; f = p.reader.next()) {
            switch (f.kind) {
            case Kind::Message: onMessage(p, f.payload, now); break;
            case Kind::Ping: sendFrame(p, kPong, f.payload); break;
            case Kind::Pong: break;
            case Kind::Close:
                sendFrame(p, kClose, f.payload.substr(0, 2));
                return fail(p, "the server closed the room socket");
            case Kind::Error: return fail(p, std::string("broken frames from the server: ") + f.error);
            case Kind::None: break;
            }
            if (p.stage == Stage::Done) return;
        }
    }

    void onMessage(Player& p, std::string_view m, std::int64_t now) {
        if (measuring_) {
            ++r_.framesIn;
            r_.bytesIn += m.size();
        }
        if (m.empty()) return;
        // 10 is the join, 11 a refused join, and 13 to 15 announce a body in the next message.
        if (p.lastCode == 0) {
            const auto b = static_cast<unsigned char>(m[0]);
            if (b == 10) return onJoined(p);
            if (b == 11) {
                const std::size_t len = m.size() > 1 ? std::min<std::size_t>(static_cast<unsigned char>(m[1]), m.size() - 2) : 0;
                return fail(p, "JOIN_ERROR " + std::string(m.substr(2, len)));
            }
            if (b >= 13 && b <= 15) p.lastCode = b;
            return;
        }
        // The body is searched for the token as raw bytes, not decoded. The token differs for each
        // move, so an older answer does not match.
        if (p.lastCode == 15 && p.pending &&
            std::string_view(m).find(p.token) != std::string_view::npos) {
            // A move sent before the window opened counts if its answer falls inside, with its
            // full time.
            if (measuring_) r_.latenciesMs.push_back(static_cast<double>(now - p.sentAt) / 1e6);
            p.pending = false;
        }
        p.lastCode = 0;
    }

    // ---- writing ----------------------------------------------------------

    void sendMessage(Player& p, const std::string& m) {
        if (measuring_) {
            ++r_.framesOut;
            r_.bytesOut += m.size();
        }
        sendFrame(p, kBinary, m);
    }

    void sendFrame(Player& p, std::uint8_t opcode, std::string_view payload) {
        std::string frame;
        appendClientFrame(frame, opcode, payload, random());
        send(p, frame);
    }

    // One non-blocking send; what does not fit waits for EPOLLOUT.
    void send(Player& p, std::string_view bytes) {
        if (!p.out.empty()) {
            p.out.append(bytes);
            return;
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal that would end
        // the process.
        const ssize_t n = ::send(p.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(p, std::string("send: ") + std::strerror(errno));
        const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (sent == bytes.size()) return;
        p.out.assign(bytes.substr(sent));
        watch(p, true);
    }

    void flush(Player& p) {
        if (p.out.empty()) return watch(p, false);
        const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(p, std::string("send: ") + std::strerror(errno));
        if (n > 0) p.out.erase(0, static_cast<std::size_t>(n));
        if (p.out.empty()) watch(p, false);
    }

    // Level-triggered EPOLLOUT with nothing to send would wake the loop without pause, so callers
    // turn it off once out is empty.
    void watch(Player& p, bool writable) {
        if (p.fd < 0) return;
        p.writable = writable;
        epoll_event ev{};
        ev.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
        ev.data.u32 = static_cast<std::uint32_t>(&p - players_.data());
        ::epoll_ctl(ep_, EPOLL_CTL_MOD, p.fd, &ev);
    }

    // ---- failure ----------------------------------------------------------

    void closeFd(Player& p) {
        if (p.fd < 0) return;
        ::epoll_ctl(ep_, EPOLL_CTL_DEL, p.fd, nullptr);
        ::close(p.fd);
        // Marks the socket as closed, so neither a later call nor the destructor closes that
        // number again, which may by then belong to another player.
        p.fd = -1;
    }

    // The one place a player's failure is counted and its reason kept.
    void fail(Player& p, const std::string& why) {
        if (p.stage == Stage::Done) return;
        const bool wasJoining = p.stage != Stage::Joined && p.stage != Stage::Waiting;
        closeFd(p);
        p.stage = Stage::Done;
        p.out.clear();
        ++r_.failures;
        problem(why);
        if (wasJoining) {
            --joining_;
            startJoins();
        }
    }

    const LoadgenOptions& o_;
    std::vector<Player> players_;
    std::deque<int> queue_; // players yet to start joining
    int joining_ = 0;
    int ep_ = -1;
    sockaddr_in addr_{};
    bool spread_ = false;
    Phase phase_ = Phase::Joining;
    bool measuring_ = false;
    std::int64_t moveFrom_ = 0, measureStart_ = 0, measureEnd_ = 0;
    // std::greater puts the earliest time on top; ties go to the lower index.
    std::priority_queue<std::pair<std::int64_t, int>, std::vector<std::pair<std::int64_t, int>>, std::greater<>> timers_;
    std::uint64_t rng_ = 0x2545F4914F6CDD1Dull;
    LoadgenResult r_;
    // One buffer for all players; what a read brings is used or copied before the next recv().
    char buf_[65536];
};

} // namespace

LoadgenResult runLoad(const LoadgenOptions& options) {
    // On the heap because buf_ alone takes 64 KiB, which would burden the stack.
    auto g = std::make_unique<Generator>(options);
    return g->run();
}

} // namespace loadgen
