#include "bench/server/LoadClients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Used by every client on every thread, hence the atomics. It must outlive the io_contexts, whose
// pending handlers hold clients that refer to it.
struct Shared {
    std::atomic<int> joined{0};
    std::atomic<bool> measuring{false};
    std::atomic<std::uint64_t> framesIn{0}, framesOut{0}, bytesIn{0}, bytesOut{0};
};

class EchoClient : public std::enable_shared_from_this<EchoClient> {
public:
    EchoClient(asio::io_context& io, Shared& sh, std::string msg, unsigned short port)
        : ws_(io), sh_(sh), msg_(std::move(msg)), port_(port)
    {
    }
    void start()
    {
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
            [self = shared_from_this()](beast::error_code ec) {
                if (ec)
                    return;
                beast::error_code ignored;
                beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
                self->ws_.binary(true);
                self->ws_.async_handshake("127.0.0.1", "/", [self](beast::error_code ec2) {
                    if (ec2)
                        return;
                    ++self->sh_.joined;
                    self->doWrite();
                });
            });
    }
    void doWrite()
    {
        ws_.async_write(asio::buffer(msg_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec)
                return;
            if (self->sh_.measuring) {
                ++self->sh_.framesOut;
                self->sh_.bytesOut += n;
            }
            self->ws_.async_read(self->buf_, [self](beast::error_code ec2, std::size_t m) {
                if (ec2)
                    return;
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
    explicit ClientThreads(int n, int firstCpu = 1)
    {
        for (int i = 0; i < n; ++i) {
            ios.push_back(std::make_unique<asio::io_context>(1));
            guards.emplace_back(asio::make_work_guard(*ios.back()));
            lat.emplace_back();
        }
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, i, firstCpu] {
                cpu_set_t set;
                CPU_ZERO(&set);
                for (int c = firstCpu; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency());
                     ++c)
                    CPU_SET(c, &set);
                if (!std::getenv("BURROW_BENCH_NOPIN"))
                    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
                ios[static_cast<std::size_t>(i)]->run();
            });
    }
    ~ClientThreads()
    {
        for (auto& io : ios)
            io->stop();
        for (auto& t : threads)
            t.join();
    }
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::vector<std::vector<double>> lat;
    std::vector<std::thread> threads;
};

bool waitFor(const std::function<bool()>& done, double seconds)
{
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double cpuSeconds(clockid_t c)
{
    timespec ts{};
    clock_gettime(c, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

} // namespace

LoadResult runEchoLoad(unsigned short port, int clients, int threads, std::size_t size, double measureSeconds,
                       clockid_t serverCpu)
{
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
        for (auto& io : ct.ios)
            io->stop();
        for (auto& t : ct.threads)
            t.join();
        ct.threads.clear();
    }
    r.framesIn = sh.framesIn;
    r.framesOut = sh.framesOut;
    r.bytesIn = sh.bytesIn;
    r.bytesOut = sh.bytesOut;
    return r;
}

} // namespace bench
