#include "bench/server/FloodBench.h"

#include "bench/loadgen/ClientMessages.h"
#include "server/Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRooms = 4; // seated rooms of five
constexpr int kSeats = 5;
const char* const kFlooder = "127.3.0.1";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double p99(std::vector<double> v)
{
    if (v.empty())
        return 1e9;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(v.size())))];
}

void setTimeout(tcp::socket& s, int millis)
{
    timeval tv{millis / 1000, (millis % 1000) * 1000};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A socket from `source` (any 127.x.y.z reaches the loopback server).
bool connectFrom(tcp::socket& s, const std::string& source, unsigned short port)
{
    beast::error_code ec;
    s.open(tcp::v4(), ec);
    if (!ec)
        s.bind({asio::ip::make_address(source), 0}, ec);
    if (!ec)
        s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

// One POST on an open keep-alive connection; the status, or 0 when the connection failed.
int post(tcp::socket& s, beast::flat_buffer& buf, const std::string& target, const std::string& body,
         std::string* answer = nullptr)
{
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.keep_alive(true);
    req.body() = body;
    req.prepare_payload();
    beast::error_code ec;
    http::write(s, req, ec);
    if (ec)
        return 0;
    http::response<http::string_body> res;
    http::read(s, buf, res, ec);
    if (ec)
        return 0;
    if (answer)
        *answer = res.body();
    return static_cast<int>(res.result_int());
}

struct Seat {
    std::string source, roomId, processId, sessionId;
};

// A seated player: renames itself every 50 ms (so every tick of its room has a
// change to send) and notes when each patch arrives.
class SeatedPlayer : public std::enable_shared_from_this<SeatedPlayer> {
public:
    SeatedPlayer(asio::io_context& io, Seat seat, unsigned short port, bool owner, std::atomic<int>& joined,
                 std::atomic<bool>& measuring)
        : ws_(io), timer_(io), seat_(std::move(seat)), port_(port), owner_(owner), joined_(joined),
          measuring_(measuring)
    {
    }

    bool connect()
    {
        if (!connectFrom(beast::get_lowest_layer(ws_).socket(), seat_.source, port_))
            return false;
        beast::error_code ec;
        ws_.handshake("127.0.0.1", "/" + seat_.processId + "/" + seat_.roomId + "?sessionId=" + seat_.sessionId, ec);
        if (ec)
            return false;
        ws_.binary(true);
        ++joined_;
        return true;
    }
    void start()
    {
        doRead();
        schedule();
    }
    void startMatch() { send(loadgen::startGameMessage()); }
    std::vector<double> intervals;

private:
    void doRead() { ws_.async_read(buf_, beast::bind_front_handler(&SeatedPlayer::onRead, shared_from_this())); }
    void onRead(beast::error_code ec, std::size_t n)
    {
        if (ec)
            return;
        auto d = buf_.cdata();
        if (n == 1 && static_cast<const char*>(d.data())[0] == 15) {
            auto now = Clock::now();
            if (measuring_ && seen_)
                intervals.push_back(ms(now - last_));
            last_ = now;
            seen_ = measuring_;
        }
        buf_.consume(buf_.size());
        doRead();
    }
    void schedule()
    {
        timer_.expires_after(std::chrono::milliseconds(50));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->send(loadgen::nameMessage("p" + std::to_string(++self->seq_ % 100000)));
            self->schedule();
        });
    }
    void send(std::string m)
    {
        out_.push_back(std::move(m));
        if (out_.size() == 1)
            doWrite();
    }
    void doWrite()
    {
        ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return;
            self->out_.pop_front();
            if (!self->out_.empty())
                self->doWrite();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer timer_;
    Seat seat_;
    unsigned short port_;
    bool owner_;
    std::atomic<int>& joined_;
    std::atomic<bool>& measuring_;
    beast::flat_buffer buf_;
    std::deque<std::string> out_;
    Clock::time_point last_;
    bool seen_ = false;
    int seq_ = 0;
};

// The flooding address: hoards connections and opens new ones without pause, and
// asks for rooms and public seats as fast as the answers come.
struct Flood {
    Flood(unsigned short port) : port(port) {}

    void start()
    {
        // The two request loops take their connections before the hoard does.
        for (const char* method : {"create", "joinOrCreate"}) {
            auto s = std::make_shared<tcp::socket>(io);
            if (!connectFrom(*s, kFlooder, port))
                continue;
            setTimeout(*s, 2000);
            threads.emplace_back([this, s, m = std::string(method)] { requests(*s, m); });
        }
        threads.emplace_back([this] { connections(); });
    }
    void stop()
    {
        stopping = true;
        for (auto& t : threads)
            t.join();
    }

    void requests(tcp::socket& s, const std::string& method)
    {
        beast::flat_buffer buf;
        while (!stopping) {
            int status =
                post(s, buf, "/matchmake/" + method + "/state_handler", method == "create" ? R"(["private"])" : "{}");
            ++attempts;
            if (status != 200)
                ++refused;
            if (status == 0)
                return;
        }
    }

    void connections()
    {
        std::vector<std::unique_ptr<tcp::socket>> held;
        while (!stopping) {
            auto s = std::make_unique<tcp::socket>(io);
            ++attempts;
            if (!connectFrom(*s, kFlooder, port)) {
                ++refused;
                continue;
            }
            setTimeout(*s, 20);
            char c;
            beast::error_code ec;
            std::size_t n = s->read_some(asio::buffer(&c, 1), ec);
            if (n > 0 || ec == asio::error::eof || ec == asio::error::connection_reset) {
                ++refused; // answered 503 and closed at once
                continue;
            }
            if (held.size() < 1000)
                held.push_back(std::move(s)); // admitted: keep it, send nothing
        }
    }

    unsigned short port;
    asio::io_context io;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping{false};
    std::atomic<unsigned long long> attempts{0}, refused{0};
};

// A newcomer from an address of its own: creates a room and joins it; the time
// from the request to ROOM_JOINED, or a large value when it failed.
double newcomer(unsigned short port, const std::string& source)
{
    auto t0 = Clock::now();
    asio::io_context io;
    tcp::socket s(io);
    if (!connectFrom(s, source, port))
        return 1e6;
    setTimeout(s, 5000);
    beast::flat_buffer buf;
    std::string answer;
    if (post(s, buf, "/matchmake/create/state_handler", "{}", &answer) != 200)
        return 1e6;
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (!j.is_object())
        return 1e6;
    websocket::stream<tcp::socket> ws(io);
    if (!connectFrom(ws.next_layer(), source, port))
        return 1e6;
    setTimeout(ws.next_layer(), 5000);
    beast::error_code ec;
    ws.handshake("127.0.0.1",
                 "/" + j["room"]["processId"].get<std::string>() + "/" + j["room"]["roomId"].get<std::string>() +
                     "?sessionId=" + j["sessionId"].get<std::string>(),
                 ec);
    if (ec)
        return 1e6;
    beast::flat_buffer frame;
    ws.read(frame, ec);
    if (ec || frame.size() != 2 || static_cast<const char*>(frame.cdata().data())[0] != 10)
        return 1e6;
    double took = ms(Clock::now() - t0);
    ws.write(asio::buffer(std::string("\x91\x0c")), ec); // leave
    ws.close(websocket::close_code::normal, ec);
    return took;
}

double cpuSeconds(clockid_t c)
{
    timespec ts{};
    clock_gettime(c, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace

FloodResult runFlood(const server::MapSet& maps, double seconds)
{
    FloodResult r;
    server::ServerOptions o; // the default limits: the flood meets them as a real one would
    o.port = 0;
    o.quiet = true;
    o.room.matchSeconds = 3600;
    o.room.lionCountdown = 3600; // nobody is caught while we measure
    o.room.bots = false;
    server::Server srv(o, maps);
    std::thread st([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        if (!std::getenv("BURROW_BENCH_NOPIN"))
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        srv.run();
    });
    clockid_t serverCpu;
    pthread_getcpuclockid(st.native_handle(), &serverCpu);
    const unsigned short port = srv.port();

    // Seat the players, each from an address of its own, and start their matches.
    std::atomic<int> joined{0};
    std::atomic<bool> measuring{false};
    asio::io_context io;
    std::vector<std::shared_ptr<SeatedPlayer>> players;
    for (int room = 0; room < kRooms; ++room) {
        std::string roomId, processId;
        for (int seat = 0; seat < kSeats; ++seat) {
            Seat s;
            s.source = "127.2." + std::to_string(room) + "." + std::to_string(seat + 1);
            asio::io_context hio;
            tcp::socket h(hio);
            if (!connectFrom(h, s.source, port))
                continue;
            beast::flat_buffer buf;
            std::string answer;
            int status = seat == 0 ? post(h, buf, "/matchmake/create/state_handler", "{}", &answer)
                                   : post(h, buf, "/matchmake/joinById/" + roomId, "{}", &answer);
            if (status != 200)
                continue;
            auto j = nlohmann::json::parse(answer);
            s.roomId = roomId = j["room"]["roomId"];
            s.processId = processId = j["room"]["processId"];
            s.sessionId = j["sessionId"];
            auto p = std::make_shared<SeatedPlayer>(io, s, port, seat == 0, joined, measuring);
            if (p->connect())
                players.push_back(p);
        }
    }
    for (int i = 0; i < static_cast<int>(players.size()); i += kSeats)
        players[static_cast<std::size_t>(i)]->startMatch();
    for (auto& p : players)
        p->start();
    std::thread pt([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 1; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
            CPU_SET(c, &set);
        if (!std::getenv("BURROW_BENCH_NOPIN"))
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        io.run();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Flood flood(port);
    flood.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood is in full swing
    measuring = true;
    const double cpu0 = cpuSeconds(serverCpu);
    const auto t0 = Clock::now();
    std::vector<double> joins;
    for (int i = 0; ms(Clock::now() - t0) < seconds * 1000; ++i) {
        auto next = Clock::now() + std::chrono::milliseconds(100);
        const std::string source = "127.4." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        joins.push_back(newcomer(port, source));
        std::this_thread::sleep_until(next);
    }
    measuring = false;
    const double wall = ms(Clock::now() - t0) / 1000;
    r.serverCpuPercent = 100 * (cpuSeconds(serverCpu) - cpu0) / wall;
    flood.stop();
    io.stop();
    pt.join();
    srv.stop();
    st.join();

    std::vector<double> intervals;
    for (auto& p : players)
        intervals.insert(intervals.end(), p->intervals.begin(), p->intervals.end());
    r.newcomers = static_cast<int>(joins.size());
    r.newcomersJoined = static_cast<int>(std::count_if(joins.begin(), joins.end(), [](double v) { return v < 1e6; }));
    r.newcomerJoinP99Ms = p99(joins);
    r.intervals = intervals.size();
    r.patchIntervalP99Ms = joined == kRooms * kSeats ? p99(intervals) : 1e9;
    r.floodAttempts = flood.attempts;
    r.floodRefused = flood.refused;
    return r;
}

} // namespace bench
