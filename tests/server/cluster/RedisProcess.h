// RedisProcess: a real redis-server for one test, on a loopback port of its own,
// without persistence, in a temporary directory; stopped (and the directory removed)
// when the object goes. Also a few helpers shared by the cluster tests: free
// loopback ports and waiting for a condition with a deadline.
//
// Used by the cluster tests, from the test's thread.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace clustertest {

// A loopback port that was free a moment ago (the kernel's pick for port 0).
inline unsigned short freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(a.sin_port);
}

// True once something accepts TCP connections on 127.0.0.1:port.
bool portOpen(unsigned short port);

// A base port P such that P..P+span lie below the kernel's ephemeral range (so no
// outgoing connection takes one of them meanwhile) and nothing listens on them:
// for programs that derive several ports from one, like scripts/cluster.
inline unsigned short quietBasePort(unsigned short span)
{
    unsigned low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    const unsigned top = std::min(low, 32768u) - span - 1;
    std::srand(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const unsigned base = 10000 + static_cast<unsigned>(std::rand()) % (top - 10000);
        bool quiet = true;
        for (unsigned p = base; p <= base + span && quiet; ++p)
            quiet = !portOpen(static_cast<unsigned short>(p));
        if (quiet)
            return static_cast<unsigned short>(base);
    }
    throw std::runtime_error("no quiet range of loopback ports");
}

inline bool portOpen(unsigned short port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// A child process started with execvp; stop() sends SIGTERM (or the signal given),
// kill() SIGKILL, and both reap it.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& argv, bool quiet = false) { start(argv, quiet); }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // quiet: the child's output goes to /dev/null.
    void start(const std::vector<std::string>& argv, bool quiet = false)
    {
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            if (quiet) {
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    void signal(int sig)
    {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }
    // Waits up to `limit` for the process to end by itself; true when it did.
    bool waitExit(std::chrono::milliseconds limit, int* status = nullptr)
    {
        if (pid_ <= 0)
            return true;
        auto end = std::chrono::steady_clock::now() + limit;
        do {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                if (status)
                    *status = st;
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    void stop(int sig = SIGTERM)
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, sig);
        if (!waitExit(std::chrono::seconds(5)))
            kill();
    }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class RedisProcess {
public:
    // The port lies below the ephemeral range: the tests restart the server on it, and
    // meanwhile an outgoing connection of a test running alongside could take it.
    RedisProcess() : RedisProcess(std::vector<std::string>{}) {}
    // With TLS settings (cert, key, CA): Redis listens for TLS only, on port().
    struct Tls {
        std::string cert, key, ca;
    };
    explicit RedisProcess(const Tls& tls)
        : RedisProcess({"--tls-cert-file", tls.cert, "--tls-key-file", tls.key, "--tls-ca-cert-file", tls.ca})
    {
    }
    explicit RedisProcess(std::vector<std::string> extra) : port_(quietBasePort(0)), extra_(std::move(extra))
    {
        char tmpl[] = "/tmp/burrow-redis-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot make a temporary directory");
        dir_ = tmpl;
        start();
    }
    ~RedisProcess()
    {
        child_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    unsigned short port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    void start()
    {
        const bool tls = !extra_.empty();
        std::vector<std::string> argv{"redis-server",
                                      "--port",
                                      tls ? "0" : std::to_string(port_),
                                      "--bind",
                                      "127.0.0.1",
                                      "--save",
                                      "",
                                      "--appendonly",
                                      "no",
                                      "--dir",
                                      dir_,
                                      "--daemonize",
                                      "no",
                                      "--loglevel",
                                      "warning"};
        if (tls)
            argv.insert(argv.end(), {"--tls-port", std::to_string(port_)});
        argv.insert(argv.end(), extra_.begin(), extra_.end());
        child_.start(argv, true);
        if (!waitFor([&] { return portOpen(port_); }, std::chrono::seconds(10)))
            throw std::runtime_error("redis-server did not start on port " + std::to_string(port_));
    }
    void stop() { child_.stop(); }
    void kill() { child_.kill(); }

private:
    unsigned short port_;
    std::vector<std::string> extra_;
    std::string dir_;
    Child child_;
};

} // namespace clustertest
