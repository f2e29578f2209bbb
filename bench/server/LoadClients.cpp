#include "bench/server/LoadClients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sched.h>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The i-th client's source address: 127.1.0.1 onwards, 250 per /24.
asio::ip::address_v4 sourceAddress(int i) {
    return asio::ip::address_v4((127u << 24) | (1u << 16) | (static_cast<unsigned>(i / 250) << 8) |
                                static_cast<unsigned>(i % 250 + 1));
}

struct Shared {
    std::atomic<int> joined{0};
    std::atomic<bool> start{false}, moving{false}, measuring{false};
    std::atomic<std::uint64_t> framesIn{0}, framesOut{0}, bytesIn{0}, bytesOut{0};
};

std::string moveMessage(const std::string& token, float x) {
    std::string s = "\x92\x0d\x82\xa4name";
    s.push_back(static_cast<char>(0xA0 | token.size()));
    s += token;
    s += "\xa1x";
    std::uint32_t u;
    std::memcpy(&u, &x, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return s;
}

class GameClient : public std::enable_shared_from_this<GameClient> {
public:
    GameClient(asio::io_context& io, Shared& sh, std::vector<double>& lat, int index, std::string target, bool owner,
               unsigned short port)
        : ws_(io), timer_(io), sh_(sh), lat_(lat), index_(index), target_(std::move(target)), owner_(owner),
          port_(port), rng_(static_cast<unsigned>(index)) {}

    // Connect the socket from the client's own address.
    void start() {
        beast::error_code ec;
        auto& sock = beast::get_lowest_layer(ws_).socket();
        sock.open(tcp::v4(), ec);
        if (!ec) sock.bind(tcp::endpoint(sourceAddress(index_), 0), ec);
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
            beast::bind_front_handler(&GameClient::onConnect, shared_from_this()));
    }
    void onConnect(beast::error_code ec) {
        if (ec) return;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
        ws_.binary(true);
        ws_.async_handshake("127.0.0.1", target_, beast::bind_front_handler(&GameClient::onHandshake, shared_from_this()));
    }
    // Joined: read frames and steer on a timer.
    void onHandshake(beast::error_code ec) {
        if (ec) return;
        ++sh_.joined;
        doRead();
        schedule();
    }
    void doRead() { ws_.async_read(buf_, beast::bind_front_handler(&GameClient::onRead, shared_from_this())); }
    void onRead(beast::error_code ec, std::size_t n) {
        if (ec) return;
        if (sh_.measuring) {
            ++sh_.framesIn;
            sh_.bytesIn += n;
        }
        auto d = buf_.cdata();
        const char* p = static_cast<const char*>(d.data());
        if (last_ == 0) {
            if (n == 1 && (p[0] == 14 || p[0] == 15)) last_ = static_cast<unsigned char>(p[0]);
        } else {
            if (last_ == 15 && pending_ && memmem(p, n, token_.data(), token_.size())) {
                if (sh_.measuring)
                    lat_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sentAt_).count());
                pending_ = false;
            }
            last_ = 0;
        }
        buf_.consume(buf_.size());
        doRead();
    }
    // Steer about four times a second (with jitter so clients spread out).
    void schedule() {
        timer_.expires_after(std::chrono::milliseconds(200 + std::uniform_int_distribution<int>(0, 100)(rng_)));
        timer_.async_wait(beast::bind_front_handler(&GameClient::onTimer, shared_from_this()));
    }
    void onTimer(beast::error_code ec) {
        if (ec) return;
        if (owner_ && sh_.start && !started_) {
            started_ = true;
            send("\x92\x0d\x81\xaastart_game\xca\x3f\x80\x00\x00");
        }
        if (sh_.moving) {
            auto now = Clock::now();
            if (pending_ && now - sentAt_ > std::chrono::seconds(1)) {
                if (sh_.measuring) lat_.push_back(1000.0); // lost or very late: counts as a miss
                pending_ = false;
            }
            if (!pending_) {
                token_ = "t" + std::to_string(index_) + "_" + std::to_string(++seq_);
                dir_ = -dir_;
                sentAt_ = now;
                pending_ = true;
                send(moveMessage(token_, 0.2f * static_cast<float>(dir_)));
            }
        }
        schedule();
    }
    void send(std::string m) {
        out_.push_back(std::move(m));
        if (out_.size() == 1) doWrite();
    }
    void doWrite() {
        ws_.async_write(asio::buffer(out_.front()), beast::bind_front_handler(&GameClient::onWrite, shared_from_this()));
    }
    void onWrite(beast::error_code ec, std::size_t n) {
        if (ec) return;
        if (sh_.measuring) {
            ++sh_.framesOut;
            sh_.bytesOut += n;
        }
        out_.pop_front();
        if (!out_.empty()) doWrite();
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer timer_;
    Shared& sh_;
    std::vector<double>& lat_;
    int index_;
    std::string target_;
    bool owner_;
    unsigned short port_;
    std::mt19937 rng_;
    beast::flat_buffer buf_;
    std::deque<std::string> out_;
    unsigned char last_ = 0;
    bool started_ = false, pending_ = false;
    std::string token_;
    Clock::time_point sentAt_;
    int seq_ = 0, dir_ = 1;
};

class EchoClient : public std::enable_shared_from_this<EchoClient> {
public:
    EchoClient(asio::io_context& io, Shared& sh, std::string msg, unsigned short port)
        : ws_(io), sh_(sh), msg_(std::move(msg)), port_(port) {}
    void start() {
        beast::get_lowest_layer(ws_).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
                                                   [self = shared_from_this()](beast::error_code ec) {
                                                       if (ec) return;
                                                       beast::error_code ignored;
                                                       beast::get_lowest_layer(self->ws_).socket().set_option(
                                                           tcp::no_delay(true), ignored);
                                                       self->ws_.binary(true);
                                                       self->ws_.async_handshake("127.0.0.1", "/",
                                                                                 [self](beast::error_code ec2) {
                                                                                     if (ec2) return;
                                                                                     ++self->sh_.joined;
                                                                                     self->doWrite();
                                                                                 });
                                                   });
    }
    void doWrite() {
        ws_.async_write(asio::buffer(msg_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return;
            if (self->sh_.measuring) {
                ++self->sh_.framesOut;
                self->sh_.bytesOut += n;
            }
            self->ws_.async_read(self->buf_, [self](beast::error_code ec2, std::size_t m) {
                if (ec2) return;
                if (self->sh_.measuring) {
                    ++self->sh_.framesIn;
                    self->sh_.bytesIn += m;
                }
                self->buf_.consume(self->buf_.size());
                self->doWrite();
            });
        });
    }

private:
    websocket::stream<beast::tcp_stream> ws_;
    Shared& sh_;
    std::string msg_;
    unsigned short port_;
    beast::flat_buffer buf_;
};

struct ClientThreads {
    explicit ClientThreads(int n, int firstCpu = 1) {
        for (int i = 0; i < n; ++i) {
            ios.push_back(std::make_unique<asio::io_context>(1));
            guards.emplace_back(asio::make_work_guard(*ios.back()));
            lat.emplace_back();
        }
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, i, firstCpu] {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (int c = firstCpu; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
                    CPU_SET(c, &set);
                if (!std::getenv("BURROW_BENCH_NOPIN")) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
                ios[static_cast<std::size_t>(i)]->run();
            });
    }
    ~ClientThreads() {
        for (auto& io : ios) io->stop();
        for (auto& t : threads) t.join();
    }
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::vector<std::vector<double>> lat;
    std::vector<std::thread> threads;
};

bool waitFor(const std::function<bool()>& done, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double cpuSeconds(clockid_t c) {
    timespec ts{};
    clock_gettime(c, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

} // namespace

LoadResult runGameLoad(unsigned short port, int clients, int threads, double warmupSeconds, double measureSeconds,
                       clockid_t serverCpu, bool matchmake, int serverCpus) {
    LoadResult r;
    r.clients = clients;
    Shared sh;
    {
        ClientThreads ct(threads, serverCpus);
        // Seats through the matchmaker, each from the client's own address; public
        // rooms fill up five at a time.
        asio::io_context io;
        std::string lastRoom;
        for (int i = 0; i < clients && !matchmake; ++i) {
            std::size_t t = static_cast<std::size_t>(i % threads);
            auto c = std::make_shared<GameClient>(*ct.ios[t], sh, ct.lat[t], i, "/ceiling", i % 5 == 0, port);
            asio::post(*ct.ios[t], [c] { c->start(); });
        }
        for (int i = 0; i < clients && matchmake; ++i) {
            tcp::socket http(io);
            beast::flat_buffer hbuf;
            http.open(tcp::v4());
            http.bind(tcp::endpoint(sourceAddress(i), 0));
            beast::error_code hec;
            http.connect({asio::ip::make_address("127.0.0.1"), port}, hec);
            if (hec) break; // the server refuses more: this level fails
            timeval tv{5, 0}; // a server that stops answering fails the level instead of hanging it
            ::setsockopt(http.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            http::request<http::string_body> req{http::verb::post, "/matchmake/joinOrCreate/state_handler", 11};
            req.set(http::field::host, "127.0.0.1");
            req.set(http::field::content_type, "application/json");
            req.keep_alive(false);
            req.body() = "{}";
            req.prepare_payload();
            http::write(http, req, hec);
            http::response<http::string_body> res;
            http::read(http, hbuf, res, hec);
            if (hec || res.result_int() != 200) break;
            auto j = nlohmann::json::parse(res.body(), nullptr, false);
            if (j.is_discarded()) break;
            std::string room = j["room"]["roomId"], proc = j["room"]["processId"], session = j["sessionId"];
            bool owner = room != lastRoom;
            lastRoom = room;
            std::size_t t = static_cast<std::size_t>(i % threads);
            auto c = std::make_shared<GameClient>(*ct.ios[t], sh, ct.lat[t], i,
                                                  "/" + proc + "/" + room + "?sessionId=" + session, owner, port);
            asio::post(*ct.ios[t], [c] { c->start(); });
        }
        waitFor([&] { return sh.joined == clients; }, 60);
        r.joined = sh.joined;
        sleepFor(0.5); // every client has its full state
        sh.start = true;
        sleepFor(0.6);
        sh.moving = true;
        sleepFor(warmupSeconds);
        auto t0 = Clock::now();
        double cpu0 = cpuSeconds(serverCpu);
        sh.measuring = true;
        sleepFor(measureSeconds);
        sh.measuring = false;
        r.serverCpuSeconds = cpuSeconds(serverCpu) - cpu0;
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        sh.moving = false;
        sleepFor(0.05);
        for (auto& io : ct.ios) io->stop();
        for (auto& t : ct.threads) t.join();
        ct.threads.clear();
        for (auto& l : ct.lat) r.latenciesMs.insert(r.latenciesMs.end(), l.begin(), l.end());
    }
    r.framesIn = sh.framesIn;
    r.framesOut = sh.framesOut;
    r.bytesIn = sh.bytesIn;
    r.bytesOut = sh.bytesOut;
    return r;
}

LoadResult runEchoLoad(unsigned short port, int clients, int threads, std::size_t size, double measureSeconds,
                       clockid_t serverCpu) {
    LoadResult r;
    r.clients = clients;
    Shared sh;
    {
        ClientThreads ct(threads);
        for (int i = 0; i < clients; ++i) {
            std::size_t t = static_cast<std::size_t>(i % threads);
            auto c = std::make_shared<EchoClient>(*ct.ios[t], sh, std::string(size, 'e'), port);
            asio::post(*ct.ios[t], [c] { c->start(); });
        }
        waitFor([&] { return sh.joined == clients; }, 60);
        r.joined = sh.joined;
        sleepFor(0.5);
        auto t0 = Clock::now();
        double cpu0 = cpuSeconds(serverCpu);
        sh.measuring = true;
        sleepFor(measureSeconds);
        sh.measuring = false;
        r.serverCpuSeconds = cpuSeconds(serverCpu) - cpu0;
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        for (auto& io : ct.ios) io->stop();
        for (auto& t : ct.threads) t.join();
        ct.threads.clear();
    }
    r.framesIn = sh.framesIn;
    r.framesOut = sh.framesOut;
    r.bytesIn = sh.bytesIn;
    r.bytesOut = sh.bytesOut;
    return r;
}

} // namespace bench
