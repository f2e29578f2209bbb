#include "bench/server/AdmissionBench.h"

#include "protocol/ErrorCodes.h"
#include "server/Server.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A blocking TCP socket from `source` (any 127.x.y.z reaches the loopback server);
// -1 when the connection failed.
int dial(const std::string& source, unsigned short port, double timeout = 5)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval tv{static_cast<time_t>(timeout), static_cast<suseconds_t>((timeout - static_cast<long>(timeout)) * 1e6)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// One HTTP exchange on an open connection: the status (0 when the connection
// failed) and the body.
int exchange(int fd, const std::string& request, std::string* body)
{
    if (!sendAll(fd, request))
        return 0;
    std::string in;
    char buf[4096];
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        in.append(buf, static_cast<std::size_t>(n));
    }
    if (in.size() < 12 || in.compare(0, 5, "HTTP/") != 0)
        return 0;
    std::size_t length = 0;
    if (auto cl = in.find("Content-Length: "); cl != std::string::npos && cl < end)
        length = std::stoul(in.substr(cl + 16));
    while (in.size() < end + 4 + length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        in.append(buf, static_cast<std::size_t>(n));
    }
    if (body)
        *body = in.substr(end + 4, length);
    return std::stoi(in.substr(9, 3));
}

int post(int fd, const std::string& target, const std::string& body, std::string* answer = nullptr)
{
    return exchange(fd,
                    "POST " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body,
                    answer);
}

int codeOf(const std::string& body)
{
    auto j = json::parse(body, nullptr, false);
    return j.is_object() && j.contains("code") && j["code"].is_number() ? j["code"].get<int>() : 0;
}

// A seat from a matchmaking answer.
struct Seat {
    std::string roomId, processId, sessionId;
};

bool seatOf(const std::string& answer, Seat& s)
{
    auto j = json::parse(answer, nullptr, false);
    if (!j.is_object() || !j.contains("room"))
        return false;
    s.roomId = j["room"]["roomId"];
    s.processId = j["room"]["processId"];
    s.sessionId = j["sessionId"];
    return true;
}

// The room socket of a seat, past ROOM_JOINED; -1 when it was refused.
int join(const std::string& source, unsigned short port, const Seat& s)
{
    const int fd = dial(source, port);
    if (fd < 0)
        return -1;
    const std::string upgrade = "GET /" + s.processId + "/" + s.roomId + "?sessionId=" + s.sessionId +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string in;
    char buf[512];
    bool ok = sendAll(fd, upgrade);
    std::size_t end = std::string::npos;
    while (ok && ((end = in.find("\r\n\r\n")) == std::string::npos || in.size() < end + 4 + 4)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            ok = false;
        else
            in.append(buf, static_cast<std::size_t>(n));
    }
    // 101, then the ROOM_JOINED frame: binary, two bytes, code 10.
    if (ok && in.compare(0, 12, "HTTP/1.1 101") == 0 && in.compare(end + 4, 4, std::string("\x82\x02\x0a\x00", 4)) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// A client's masked binary frame (mask key zero) around a message.
std::string clientFrame(const std::string& payload)
{
    std::string f;
    f.push_back(static_cast<char>(0x82));
    f.push_back(static_cast<char>(0x80 | payload.size()));
    f.append(4, '\0');
    return f + payload;
}

constexpr char kStartGameMessage[] = "\x92\x0d\x81\xaastart_game\xca\x3f\x80\x00\x00";
const std::string kStartGame = clientFrame(std::string(kStartGameMessage, sizeof kStartGameMessage - 1));

std::unique_ptr<server::Server> startServer(const server::MapSet& maps, server::ServerOptions o, std::thread& t)
{
    o.port = 0;
    o.quiet = true;
    o.threads = 1;
    o.room.bots = false;
    o.room.matchSeconds = 600;
    o.room.lionCountdown = 600;
    auto srv = std::make_unique<server::Server>(o, maps);
    t = std::thread([s = srv.get()] { s->run(); });
    return srv;
}

void stopServer(std::unique_ptr<server::Server>& srv, std::thread& t)
{
    srv->stop();
    t.join();
    srv.reset();
}

// The flooding address of the flood bench: hoards connections and asks for rooms
// and public seats as fast as the answers come.
struct Flood {
    Flood(unsigned short port, std::string source) : port(port), source(std::move(source)) {}
    ~Flood() { stop(); }
    void start()
    {
        for (const char* method : {"create", "joinOrCreate"})
            threads.emplace_back([this, m = std::string(method)] {
                int fd = dial(source, port, 2);
                while (!stopping && fd >= 0) {
                    std::string answer;
                    const int status = post(fd, "/matchmake/" + m + "/state_handler",
                                            m == "create" ? R"(["private"])" : "{}", &answer);
                    ++attempts;
                    if (status != 200)
                        ++refused;
                    if (status == 0) {
                        ::close(fd);
                        fd = dial(source, port, 2);
                    }
                }
                if (fd >= 0)
                    ::close(fd);
            });
        threads.emplace_back([this] {
            std::vector<int> held;
            while (!stopping) {
                const int fd = dial(source, port, 0.02);
                ++attempts;
                if (fd < 0) {
                    ++refused;
                    continue;
                }
                char c;
                if (::recv(fd, &c, 1, 0) >= 0) { // answered 503 and closed at once
                    ++refused;
                    ::close(fd);
                    continue;
                }
                if (held.size() < 1500)
                    held.push_back(fd);
                else
                    ::close(fd);
            }
            for (int fd : held)
                ::close(fd);
        });
    }
    void stop()
    {
        stopping = true;
        for (auto& t : threads)
            t.join();
        threads.clear();
    }
    unsigned short port;
    std::string source;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::atomic<unsigned long long> attempts{0}, refused{0};
};

// Players from one address in private rooms of five, while another address floods;
// counted once their matches run (a probe from elsewhere is told "the match has
// already started").
void sharedAddress(const server::MapSet& maps)
{
    std::thread st;
    auto srv = startServer(maps, {}, st);
    const unsigned short port = srv->port();
    Flood flood(port, "127.7.0.1");
    flood.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string school = "127.8.0.1";
    std::vector<int> sockets;
    std::map<std::string, int> rooms; // room id -> players seated in it
    const int http = dial(school, port);
    for (int g = 0; g < 80 && http >= 0; ++g) {
        std::string answer;
        Seat owner;
        if (post(http, "/matchmake/create/state_handler", R"(["private"])", &answer) != 200 || !seatOf(answer, owner))
            break;
        const int ownerFd = join(school, port, owner);
        if (ownerFd < 0)
            break;
        sockets.push_back(ownerFd);
        rooms[owner.roomId] = 1;
        for (int f = 0; f < 4; ++f) {
            Seat guest;
            if (post(http, "/matchmake/joinById/" + owner.roomId, "{}", &answer) != 200 || !seatOf(answer, guest))
                continue;
            const int fd = join(school, port, guest);
            if (fd < 0)
                continue;
            sockets.push_back(fd);
            ++rooms[owner.roomId];
        }
        sendAll(ownerFd, kStartGame);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int playing = 0, probes = 0;
    for (const auto& [id, n] : rooms) {
        const int probe = dial("127.9." + std::to_string(probes / 250) + "." + std::to_string(probes % 250 + 1), port);
        ++probes;
        std::string answer;
        if (probe >= 0 && post(probe, "/matchmake/joinById/" + id, "{}", &answer) == 409 &&
            codeOf(answer) == protocol::kMatchStarted)
            playing += n;
        if (probe >= 0)
            ::close(probe);
    }
    const bool flooding = flood.threads.size() == 3 && flood.attempts > 1000 && flood.refused > 0;
    flood.stop();
    std::printf("# shared address: %zu players from one address in %zu rooms, %d of them in started matches; the "
                "flood from another address made %llu attempts, %llu refused\n",
                sockets.size(), rooms.size(), playing, flood.attempts.load(), flood.refused.load());
    if (flooding)
        std::printf("FIGURE shared_address_players %d players\n", playing);
    else
        std::printf("# no shared_address_players figure: the flood did not run at full pace\n");
    for (int fd : sockets)
        ::close(fd);
    if (http >= 0)
        ::close(http);
    stopServer(srv, st);
}

// Friends join private rooms by id while 100 addresses guess ids at 40 a second.
void guessing(const server::MapSet& maps)
{
    std::thread st;
    auto srv = startServer(maps, {}, st);
    const unsigned short port = srv->port();
    std::atomic<bool> stopping{false};
    std::atomic<int> guesses{0}, paused{0};
    std::thread guesser([&] {
        std::vector<int> fds;
        for (int a = 0; a < 100; ++a)
            fds.push_back(dial("127.10.0." + std::to_string(a + 1), port));
        const auto t0 = Clock::now();
        for (int i = 0; !stopping; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(25000LL * i)); // 40 a second
            int& fd = fds[static_cast<std::size_t>(i % 100)];
            if (fd < 0)
                fd = dial("127.10.0." + std::to_string(i % 100 + 1), port);
            static const char kLetters[] = "ABCDEFGHJKMNOPRSTUVWXYZ";
            std::string id;
            for (int k = 0, v = i * 7919 + 13; k < 6; ++k, v /= 23)
                id.push_back(kLetters[v % 23]);
            std::string answer;
            const int status = fd >= 0 ? post(fd, "/matchmake/joinById/" + id, "{}", &answer) : 0;
            ++guesses;
            if (status == 429 && codeOf(answer) == protocol::kLookupsPaused)
                ++paused;
            if (status == 0 && fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the server-wide budget is spent
    const auto t0 = Clock::now();
    int friends = 0, seated = 0;
    std::vector<int> sockets;
    for (int g = 0; g < 20; ++g) {
        const std::string ownerAddr = "127.11." + std::to_string(g) + ".1",
                          friendAddr = "127.11." + std::to_string(g) + ".2";
        std::string answer;
        Seat owner, guest;
        const int h1 = dial(ownerAddr, port);
        if (h1 < 0 || post(h1, "/matchmake/create/state_handler", R"(["private"])", &answer) != 200 ||
            !seatOf(answer, owner)) {
            if (h1 >= 0)
                ::close(h1);
            continue;
        }
        ::close(h1);
        if (const int fd = join(ownerAddr, port, owner); fd >= 0)
            sockets.push_back(fd);
        ++friends;
        const int h2 = dial(friendAddr, port);
        if (h2 >= 0 && post(h2, "/matchmake/joinById/" + owner.roomId, "{}", &answer) == 200 && seatOf(answer, guest))
            if (const int fd = join(friendAddr, port, guest); fd >= 0) {
                sockets.push_back(fd);
                ++seated;
            }
        if (h2 >= 0)
            ::close(h2);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const double took = seconds(Clock::now() - t0);
    stopping = true;
    guesser.join();
    const double rate = guesses / (took + 2);
    std::printf("# guessing: %d guesses (%.0f a second) from 100 addresses, %d of them paused by the server-wide "
                "budget; %d of %d friends seated\n",
                guesses.load(), rate, paused.load(), seated, friends);
    if (friends >= 10 && rate >= 35 && paused > 0)
        std::printf("FIGURE private_join_percent_under_guessing %.0f %%\n", 100.0 * seated / friends);
    else
        std::printf("# no private_join_percent_under_guessing figure: the guessing did not spend the budget\n");
    for (int fd : sockets)
        ::close(fd);
    stopServer(srv, st);
}

// Honest joins while 624 addresses hold slow connections, each sending a byte of a
// request header every second and coming back when cut, against a total of 1,500.
void slowConnections(const server::MapSet& maps)
{
    constexpr int kAddresses = 624, kPerAddress = 3, kTotal = 1500;
    server::ServerOptions o;
    o.limits.maxConnections = kTotal;
    std::thread st;
    auto srv = startServer(maps, o, st);
    const unsigned short port = srv->port();
    std::atomic<bool> stopping{false};
    std::atomic<int> open{0}, peak{0};
    std::atomic<unsigned long long> cuts{0};
    auto addressOf = [](int a) { return "127.12." + std::to_string(a / 208) + "." + std::to_string(a % 208 + 1); };
    std::thread slow([&] {
        const std::string header = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        struct Conn {
            int fd = -1;
            std::size_t sent = 0;
        };
        std::vector<Conn> conns(kAddresses * kPerAddress);
        while (!stopping) {
            const auto next = Clock::now() + std::chrono::seconds(1);
            int live = 0;
            for (std::size_t i = 0; i < conns.size() && !stopping; ++i) {
                Conn& c = conns[i];
                if (c.fd >= 0) {
                    char buf[256];
                    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                    const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                                      !sendAll(c.fd, std::string(1, c.sent < header.size() ? header[c.sent] : 'a'));
                    if (gone || n > 0) { // cut, or answered (refused) and closed
                        ::close(c.fd);
                        c.fd = -1;
                        ++cuts;
                    } else {
                        ++c.sent;
                    }
                }
                if (c.fd < 0) {
                    c.fd = dial(addressOf(static_cast<int>(i) / kPerAddress), port, 0.5);
                    c.sent = 0;
                    if (c.fd >= 0 && sendAll(c.fd, header.substr(0, 1)))
                        c.sent = 1;
                }
                if (c.fd >= 0)
                    ++live;
            }
            open = live;
            peak = std::max(peak.load(), live);
            std::this_thread::sleep_until(next);
        }
        for (Conn& c : conns)
            if (c.fd >= 0)
                ::close(c.fd);
    });
    std::this_thread::sleep_for(std::chrono::seconds(4)); // the slow ones hold the server
    const unsigned long long cutsBefore = cuts;
    int tried = 0, joined = 0;
    std::vector<int> sockets;
    for (int i = 0; i < 30; ++i) {
        const std::string source = "127.13.0." + std::to_string(i + 1);
        ++tried;
        std::string answer;
        Seat s;
        const int h = dial(source, port);
        if (h >= 0 && post(h, "/matchmake/create/state_handler", "{}", &answer) == 200 && seatOf(answer, s))
            if (const int fd = join(source, port, s); fd >= 0) {
                sockets.push_back(fd);
                ++joined;
            }
        if (h >= 0)
            ::close(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const bool pressed = open >= kTotal * 3 / 4 && cuts > cutsBefore;
    stopping = true;
    slow.join();
    std::printf("# slow connections: %d addresses x %d, %d of them open (at most %d) against a total of %d, %llu "
                "cut or refused; %d of %d honest joins seated\n",
                kAddresses, kPerAddress, open.load(), peak.load(), kTotal, cuts.load(), joined, tried);
    if (pressed)
        std::printf("FIGURE join_percent_under_slow_connections %.0f %%\n", 100.0 * joined / tried);
    else
        std::printf("# no join_percent_under_slow_connections figure: the slow connections did not fill the server\n");
    for (int fd : sockets)
        ::close(fd);
    stopServer(srv, st);
}

} // namespace

void printAdmissionFigures(const server::MapSet& maps)
{
    sharedAddress(maps);
    guessing(maps);
    slowConnections(maps);
}

} // namespace bench
