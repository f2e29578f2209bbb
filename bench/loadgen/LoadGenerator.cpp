#include "bench/loadgen/LoadGenerator.h"

#include "bench/loadgen/ClientMessages.h"
#include "bench/loadgen/LoadPlayer.h"
#include "bench/loadgen/MetricsProbe.h"
#include "protocol/Matchmaking.h"
#include "protocol/MessageCodes.h"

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

namespace ws = protocol::ws;

namespace {

// Stands in event data where sockets carry a player index; an index comes from an int and cannot
// reach this value.
constexpr std::uint32_t kStdinTag = 0xFFFFFFFFu;

enum class Phase { Joining, Ready, Going, Over };

class Generator {
public:
    explicit Generator(const LoadgenOptions& o) : o_(o), players_(static_cast<std::size_t>(o.clients))
    {
        r_.clients = o.clients;
        for (int i = 0; i < o.clients; ++i) {
            Player& p = players_[static_cast<std::size_t>(i)];
            p.index = o.sourceOffset + i;
            p.room = i / 5;
            if (i % 5 == 0)
                rooms_.emplace_back();
            rooms_.back().members.push_back(i);
        }
        rng_ ^= static_cast<std::uint64_t>(o.sourceOffset + 1) * 0x9E3779B97F4A7C15ull;
    }
    ~Generator()
    {
        for (Player& p : players_)
            if (p.fd >= 0)
                ::close(p.fd);
        if (ep_ >= 0)
            ::close(ep_);
    }

    LoadgenResult run()
    {
        if (!resolve()) {
            r_.failures = o_.clients;
            return std::move(r_);
        }
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        const std::int64_t joinDeadline = nowNs() + static_cast<std::int64_t>(o_.joinTimeout * 1e9);
        for (int i = 0; i < o_.clients; ++i)
            if (o_.ceiling || i % 5 == 0)
                queue_.push_back(i);
        startJoins();
        std::vector<epoll_event> events(4096);
        while (phase_ != Phase::Over) {
            std::int64_t now = nowNs();
            std::int64_t due = now + 50 * kMs;
            if (!timers_.empty())
                due = std::min(due, timers_.top().first);
            if (phase_ == Phase::Going)
                due = std::min(due, nextPhaseAt());
            const int timeout = static_cast<int>(std::max<std::int64_t>(0, (due - now + kMs - 1) / kMs));
            const int n = ::epoll_wait(ep_, events.data(), static_cast<int>(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                const epoll_event& e = events[static_cast<std::size_t>(i)];
                if (static_cast<std::uint32_t>(e.data.u64) == kStdinTag) {
                    onStdin();
                    continue;
                }
                // An event for a connection the player has since closed is dropped.
                Player& p = players_[static_cast<std::uint32_t>(e.data.u64)];
                if (static_cast<std::uint32_t>(e.data.u64 >> 32) == p.gen)
                    onEvent(p, e.events);
            }
            now = nowNs();
            if (phase_ == Phase::Joining) {
                if (now > joinDeadline) {
                    queue_.clear();
                    for (Player& p : players_)
                        if (p.stage != Stage::Joined && p.stage != Stage::Done)
                            fail(p, "joining timed out");
                }
                if (joining_ == 0 && queue_.empty())
                    onJoinPhaseOver();
            }
            if (phase_ == Phase::Going)
                advance(now);
            while (phase_ == Phase::Going && !timers_.empty() && timers_.top().first <= now) {
                const auto [due, i] = timers_.top();
                timers_.pop();
                if (i < 0)
                    cutShort(rooms_[static_cast<std::size_t>(-i - 1)]);
                else
                    onTimer(players_[static_cast<std::size_t>(i)], due, now);
            }
        }
        r_.seconds = static_cast<double>(measureEnd_ - measureStart_) / 1e9;
        for (const LoadRoom& room : rooms_)
            if (!o_.ceiling && !room.ranInWindow)
                r_.idle += static_cast<int>(room.members.size());
        if (o_.metrics && !o_.ceiling)
            r_.ignored = fetchMetric(o_.host, o_.port, kIgnoredMessagesMetric);
        return std::move(r_);
    }

private:
    bool resolve()
    {
        if (!resolveHost(o_.host, o_.port, addr_)) {
            problem("cannot resolve " + o_.host);
            return false;
        }
        spread_ = o_.spreadSources && (ntohl(addr_.sin_addr.s_addr) >> 24) == 127;
        return true;
    }

    void problem(const std::string& why)
    {
        if (r_.firstProblem.empty())
            r_.firstProblem = why;
    }

    std::uint32_t random()
    {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        return static_cast<std::uint32_t>(rng_);
    }

    // ---- joining ----------------------------------------------------------

    void startJoins()
    {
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

    std::uint64_t tag(const Player& p) const
    {
        return static_cast<std::uint64_t>(p.gen) << 32 | static_cast<std::uint32_t>(&p - players_.data());
    }

    // Opens a non-blocking connection from the player's own address.
    void doConnect(Player& p, Stage stage)
    {
        ++p.gen;
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0)
            return fail(p, std::string("socket: ") + std::strerror(errno));
        int one = 1;
        ::setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
        ev.data.u64 = tag(p);
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, p.fd, &ev);
    }

    // The connection is up (or failed): send the matchmaking request or the upgrade.
    void onConnected(Player& p)
    {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0)
            return fail(p, std::string("connect: ") + std::strerror(err));
        const std::string hostPort = o_.host + ":" + std::to_string(o_.port);
        std::string req;
        if (p.stage == Stage::HttpConnecting) {
            const LoadRoom& room = rooms_[static_cast<std::size_t>(p.room)];
            const std::string target = isFirst(p) ? protocol::matchmakePath(protocol::method::kCreate, o_.roomName)
                                                  : protocol::matchmakePath(protocol::method::kJoinById, room.id);
            req = matchmakeRequest(hostPort, target);
            p.stage = Stage::HttpReading;
        } else {
            req = upgradeRequest(hostPort, p.wsPath);
            p.stage = Stage::WsUpgrading;
        }
        p.in.clear();
        send(p, req);
        if (p.stage != Stage::Done && p.out.empty())
            watch(p, false);
    }

    // The matchmaker's whole answer is in: take the seat's address and upgrade to it.
    void onMatchmade(Player& p)
    {
        const std::size_t end = p.in.find("\r\n\r\n");
        const std::string status = p.in.substr(0, p.in.find("\r\n"));
        if (end == std::string::npos || status.size() < 12 || status.compare(9, 3, "200") != 0)
            return fail(p, "matchmaking answered \"" + status + "\"");
        auto j = nlohmann::json::parse(p.in.begin() + static_cast<std::ptrdiff_t>(end + 4), p.in.end(), nullptr, false);
        std::string roomId;
        try {
            namespace answer = protocol::answer;
            roomId = j.at(answer::kRoom).at(answer::kRoomId).get<std::string>();
            p.sessionId = j.at(answer::kSessionId).get<std::string>();
            p.wsPath = protocol::roomSocketPath(j.at(answer::kRoom).at(answer::kProcessId).get<std::string>(), roomId,
                                                p.sessionId);
        } catch (const std::exception&) {
            return fail(p, "matchmaking answer without room, processId or sessionId");
        }
        closeFd(p);
        p.in.clear();
        if (isFirst(p)) {
            // The room is made: its other players join it by its id, ahead of other rooms.
            LoadRoom& room = rooms_[static_cast<std::size_t>(p.room)];
            room.id = roomId;
            for (auto m = room.members.rbegin(); m != room.members.rend() - 1; ++m)
                queue_.push_front(*m);
        }
        doConnect(p, Stage::WsConnecting);
        startJoins();
    }

    bool isFirst(const Player& p) const
    {
        return rooms_[static_cast<std::size_t>(p.room)].members.front() == static_cast<int>(&p - players_.data());
    }

    void onJoined(Player& p)
    {
        if (p.stage != Stage::Upgraded)
            return;
        p.stage = Stage::Joined;
        if (phase_ == Phase::Joining)
            ++r_.joined;
        --joining_;
        LoadRoom& room = rooms_[static_cast<std::size_t>(p.room)];
        ++room.joined;
        if (phase_ == Phase::Going)
            startIfFull(room);
        startJoins();
    }

    // All five are in: the first player starts the match.
    void startIfFull(LoadRoom& room)
    {
        if (o_.ceiling || room.startSent || room.joined < static_cast<int>(room.members.size()))
            return;
        room.startSent = true;
        sendMessage(players_[static_cast<std::size_t>(room.members.front())], startGameMessage());
    }

    void onJoinPhaseOver()
    {
        if (o_.sync) {
            std::printf("READY joined %d of %d\n", r_.joined, o_.clients);
            std::fflush(stdout);
            phase_ = Phase::Ready;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kStdinTag;
            if (::epoll_ctl(ep_, EPOLL_CTL_ADD, 0, &ev) != 0)
                go(); // stdin is not pollable: go at once
        } else {
            go();
        }
    }

    void onStdin()
    {
        char b[256];
        const ssize_t n = ::read(0, b, sizeof b);
        if (n <= 0 || std::memchr(b, '\n', static_cast<std::size_t>(n))) {
            ::epoll_ctl(ep_, EPOLL_CTL_DEL, 0, nullptr);
            go();
        }
    }

    // ---- moving -----------------------------------------------------------

    // Every full room starts its match; each player steers from a moment of its own
    // on, every period; the window opens 0.6 s plus the warm-up later. A room's first
    // match may be cut short (--stagger) so that the matches do not all end together.
    void go()
    {
        const std::int64_t now = nowNs();
        measureStart_ = now + 600 * kMs + static_cast<std::int64_t>(o_.warmup * 1e9);
        measureEnd_ = measureStart_ + static_cast<std::int64_t>(o_.seconds * 1e9);
        phase_ = Phase::Going;
        for (LoadRoom& room : rooms_) {
            startIfFull(room);
            if (o_.stagger > 0 && !o_.ceiling) {
                const auto at =
                    static_cast<std::int64_t>(static_cast<double>(random() % 1000000u) / 1e6 * o_.stagger * 1e9);
                timers_.push({now + at, -static_cast<int>(&room - rooms_.data()) - 1});
            }
        }
        for (std::size_t i = 0; i < players_.size(); ++i)
            if (players_[i].stage == Stage::Joined)
                timers_.push({now + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(o_.moveMs)) * kMs,
                              static_cast<int>(i)});
    }

    std::int64_t nextPhaseAt() const { return measuring_ ? measureEnd_ : measureStart_; }

    void advance(std::int64_t now)
    {
        if (!measuring_ && now >= measureStart_) {
            measuring_ = true;
            for (LoadRoom& room : rooms_)
                room.ranInWindow = running(room);
        }
        if (measuring_ && now >= measureEnd_) {
            measuring_ = false;
            phase_ = Phase::Over;
        }
    }

    bool running(const LoadRoom& room) const { return o_.ceiling ? room.joined > 0 : room.running; }

    // ---- matches ----------------------------------------------------------

    // The first player's view of the room's state moved on: the match started; or it
    // ended and everyone asks to play again; or all five are back in the reopened
    // room and the first player starts the next match.
    void onRoomState(LoadRoom& room)
    {
        if (!room.running && room.view->running()) {
            room.running = true;
            if (measuring_) {
                ++r_.matchesStarted;
                room.ranInWindow = true;
            }
        }
        if (room.view->over() && !room.again) {
            if (measuring_) {
                ++r_.matchesEnded;
                r_.caught += room.view->caught();
            }
            room.running = room.startSent = false;
            room.again = true;
            for (int m : room.members) {
                Player& p = players_[static_cast<std::size_t>(m)];
                if (p.stage != Stage::Joined)
                    continue;
                p.pending.clear();
                sendMessage(p, playAgainMessage());
                if (measuring_)
                    ++r_.rejoins;
            }
        }
        if (room.again && room.view->waiting() && room.view->present() >= static_cast<int>(room.members.size())) {
            room.again = false;
            startIfFull(room);
        }
    }

    // The stagger's moment for this room: its first match ends here for all five.
    void cutShort(LoadRoom& room)
    {
        if (room.firstMatch && room.running)
            leaveAndRejoin(room);
        room.firstMatch = false;
    }

    // Everyone leaves the room and the room is made anew: its first player asks for
    // a new room, the others follow.
    void leaveAndRejoin(LoadRoom& room)
    {
        const int r = static_cast<int>(&room - rooms_.data());
        for (int m : room.members) {
            Player& p = players_[static_cast<std::size_t>(m)];
            if (p.stage == Stage::Done)
                continue;
            if (p.stage == Stage::Joined) {
                sendMessage(p, leaveMessage());
                if (measuring_)
                    ++r_.rejoins;
            } else if (p.stage != Stage::Waiting) {
                --joining_;
            }
            closeFd(p);
            p.stage = Stage::Waiting;
            p.out.clear();
            p.in.clear();
            p.reader = ServerFrameReader{protocol::kMaxServerMessage};
            p.lastCode = 0;
            p.pending.clear();
        }
        std::erase_if(queue_, [&](int i) { return players_[static_cast<std::size_t>(i)].room == r; });
        room.id.clear();
        room.joined = 0;
        room.startSent = room.running = room.firstMatch = room.again = false;
        room.view.reset();
        if (players_[static_cast<std::size_t>(room.members.front())].stage == Stage::Waiting)
            queue_.push_back(room.members.front());
        startJoins();
    }

    // The player's steering period came round: a move when its match runs (a move
    // unanswered for a second counts as 1000 ms), then the next period.
    void onTimer(Player& p, std::int64_t due, std::int64_t now)
    {
        if (p.stage == Stage::Done)
            return;
        while (!p.pending.empty() && now - p.pending.front().sentAt > kSecond) {
            if (measuring_) {
                r_.latenciesMs.push_back(1000.0);
                ++r_.lateMoves;
            }
            p.pending.pop_front();
        }
        LoadRoom& room = rooms_[static_cast<std::size_t>(p.room)];
        if (p.stage == Stage::Joined && running(room)) {
            if (random() % 4 == 0)
                p.wander = compassDirection(random());
            const Steer s = room.view ? room.view->steer(p.sessionId, p.wander) : p.wander;
            p.pending.push_back({++p.seq, now});
            sendMessage(p, moveMessage(moveToken(p.index, p.seq), s.dx, s.dy));
        }
        // Open loop: the next move is due a period after this one was, however late.
        std::int64_t next = due + o_.moveMs * kMs;
        if (next <= now)
            next = now + o_.moveMs * kMs;
        timers_.push({next, static_cast<int>(&p - players_.data())});
    }

    // ---- socket events ----------------------------------------------------

    void onEvent(Player& p, std::uint32_t events)
    {
        if (p.stage == Stage::Done || p.fd < 0)
            return;
        if (p.stage == Stage::HttpConnecting || p.stage == Stage::WsConnecting)
            return onConnected(p);
        if (events & EPOLLOUT) {
            flush(p);
            if (p.stage == Stage::Done)
                return;
        }
        if (events & (EPOLLIN | EPOLLERR | EPOLLHUP))
            onReadable(p);
    }

    void onReadable(Player& p)
    {
        const std::uint32_t gen = p.gen;
        for (;;) {
            const ssize_t n = ::recv(p.fd, buf_, sizeof buf_, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                if (p.stage == Stage::HttpReading && n == 0)
                    return onMatchmade(p);
                return fail(p,
                            n == 0 ? "the server closed the connection" : std::string("recv: ") + std::strerror(errno));
            }
            const auto size = static_cast<std::size_t>(n);
            if (p.stage == Stage::HttpReading) {
                p.in.append(buf_, size);
                if (httpComplete(p.in))
                    return onMatchmade(p);
            } else if (p.stage == Stage::WsUpgrading) {
                p.in.append(buf_, size);
                const std::size_t end = p.in.find("\r\n\r\n");
                if (end != std::string::npos) {
                    if (p.in.compare(0, 12, "HTTP/1.1 101") != 0)
                        return fail(p, "upgrade answered \"" + p.in.substr(0, p.in.find("\r\n")) + "\"");
                    p.stage = Stage::Upgraded;
                    p.reader.feed(p.in.data() + end + 4, p.in.size() - end - 4);
                    p.in.clear();
                    p.in.shrink_to_fit();
                    readFrames(p);
                }
            } else {
                p.reader.feed(buf_, size);
                readFrames(p);
            }
            if (p.fd < 0 || p.gen != gen || size < sizeof buf_)
                return;
        }
    }

    void readFrames(Player& p)
    {
        const std::uint32_t gen = p.gen;
        using Kind = ServerFrameReader::Event::Kind;
        const std::int64_t now = nowNs();
        for (auto f = p.reader.next(); f.kind != Kind::None; f = p.reader.next()) {
            switch (f.kind) {
            case Kind::Message:
                onMessage(p, f.payload, now);
                break;
            case Kind::Ping:
                sendFrame(p, ws::kPong, f.payload);
                break;
            case Kind::Pong:
            case Kind::Fragment:
                break; // the message comes whole with its last frame
            case Kind::Close:
                // The close is answered with its code (none when it had none).
                sendFrame(p, ws::kClose,
                          f.code == protocol::CLOSE_NO_STATUS ? std::string() : ws::closePayload(f.code, {}));
                return fail(p, "the server closed the room socket");
            case Kind::Error:
                return fail(p, std::string("broken frames from the server: ") + f.error);
            case Kind::None:
                break;
            }
            if (p.fd < 0 || p.gen != gen)
                return; // failed, or left its ended match
        }
    }

    void onMessage(Player& p, std::string_view m, std::int64_t now)
    {
        if (measuring_) {
            ++r_.framesIn;
            r_.bytesIn += m.size();
        }
        if (m.empty())
            return;
        if (p.lastCode == 0) {
            const auto b = static_cast<unsigned char>(m[0]);
            if (b == protocol::ROOM_JOINED)
                return onJoined(p);
            if (b == protocol::JOIN_ERROR) {
                const std::size_t len =
                    m.size() > 1 ? std::min<std::size_t>(static_cast<unsigned char>(m[1]), m.size() - 2) : 0;
                return fail(p, "JOIN_ERROR " + std::string(m.substr(2, len)));
            }
            if (b >= protocol::ROOM_DATA && b <= protocol::ROOM_STATE_PATCH)
                p.lastCode = b;
            return;
        }
        const unsigned char code = p.lastCode;
        p.lastCode = 0;
        if (code == protocol::ROOM_STATE_PATCH) {
            if (measuring_)
                ++r_.patches;
            answered(p, m, now);
        }
        if ((code == protocol::ROOM_STATE || code == protocol::ROOM_STATE_PATCH) && !o_.ceiling && isFirst(p)) {
            LoadRoom& room = rooms_[static_cast<std::size_t>(p.room)];
            if (!room.view)
                room.view = std::make_unique<MatchView>();
            std::string why;
            if (!room.view->apply(m, &why))
                return fail(p, "unreadable room state: " + why);
            onRoomState(room);
        }
    }

    // The newest of the player's pending moves whose token the patch carries (as a
    // state string: its length byte, then the token); it and every older one are
    // answered now.
    void answered(Player& p, std::string_view patch, std::int64_t now)
    {
        for (std::size_t k = p.pending.size(); k-- > 0;) {
            if (patch.find(asStateString(moveToken(p.index, p.pending[k].seq))) == std::string_view::npos)
                continue;
            for (std::size_t i = 0; i <= k; ++i) {
                if (measuring_)
                    r_.latenciesMs.push_back(static_cast<double>(now - p.pending.front().sentAt) / 1e6);
                p.pending.pop_front();
            }
            return;
        }
    }

    // ---- writing ----------------------------------------------------------

    void sendMessage(Player& p, const std::string& m)
    {
        if (measuring_) {
            ++r_.framesOut;
            r_.bytesOut += m.size();
        }
        sendFrame(p, ws::kBinary, m);
    }

    void sendFrame(Player& p, std::uint8_t opcode, std::string_view payload)
    {
        std::string frame;
        ws::appendFrame<ws::Side::Client>(frame, opcode, payload, random());
        send(p, frame);
    }

    // One non-blocking send; what does not fit waits for EPOLLOUT.
    void send(Player& p, std::string_view bytes)
    {
        if (!p.out.empty()) {
            p.out.append(bytes);
            return;
        }
        const ssize_t n = ::send(p.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(p, std::string("send: ") + std::strerror(errno));
        const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (sent == bytes.size())
            return;
        p.out.assign(bytes.substr(sent));
        watch(p, true);
    }

    void flush(Player& p)
    {
        if (p.out.empty())
            return watch(p, false);
        const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(p, std::string("send: ") + std::strerror(errno));
        if (n > 0)
            p.out.erase(0, static_cast<std::size_t>(n));
        if (p.out.empty())
            watch(p, false);
    }

    void watch(Player& p, bool writable)
    {
        if (p.fd < 0)
            return;
        p.writable = writable;
        epoll_event ev{};
        ev.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
        ev.data.u64 = tag(p);
        ::epoll_ctl(ep_, EPOLL_CTL_MOD, p.fd, &ev);
    }

    // ---- failure ----------------------------------------------------------

    void closeFd(Player& p)
    {
        if (p.fd < 0)
            return;
        ::epoll_ctl(ep_, EPOLL_CTL_DEL, p.fd, nullptr);
        ::close(p.fd);
        p.fd = -1;
        ++p.gen;
    }

    // The one place a player's failure is counted and its reason kept.
    void fail(Player& p, const std::string& why)
    {
        if (p.stage == Stage::Done)
            return;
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
    std::vector<LoadRoom> rooms_;
    std::deque<int> queue_; // players yet to start joining
    int joining_ = 0;
    int ep_ = -1;
    sockaddr_in addr_{};
    bool spread_ = false;
    Phase phase_ = Phase::Joining;
    bool measuring_ = false;
    std::int64_t measureStart_ = 0, measureEnd_ = 0;
    std::priority_queue<std::pair<std::int64_t, int>, std::vector<std::pair<std::int64_t, int>>, std::greater<>>
        timers_;
    std::uint64_t rng_ = 0x2545F4914F6CDD1Dull;
    LoadgenResult r_;
    // One buffer for all players; what a read brings is used or copied before the next recv().
    char buf_[65536];
};

} // namespace

LoadgenResult runLoad(const LoadgenOptions& options)
{
    auto g = std::make_unique<Generator>(options);
    return g->run();
}

} // namespace loadgen
