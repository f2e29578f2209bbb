#include "tools/burrowctl/Netem.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netem {
namespace {

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Closes with a reset, as a dropped network looks to the peer.
void resetClose(int fd)
{
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

struct Chunk {
    double due;
    std::string bytes;
    std::size_t sent = 0;
};

// One way of a connection: bytes read from `from` wait in order until due, then go to `to`.
struct Way {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    double lastDue = 0;
    bool eof = false; // `from` closed: shut `to` down once the queue is empty
    bool shut = false;
};

struct Link {
    Way up, down; // up: client to server
    bool connecting = true;
    bool dead = false;
};

} // namespace

bool parseStall(const std::string& text, double& percent, double& ms)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    try {
        std::size_t a = 0, b = 0;
        percent = std::stod(text.substr(0, colon), &a);
        ms = std::stod(text.substr(colon + 1), &b);
        return a == colon && b == text.size() - colon - 1 && percent >= 0 && percent <= 100 && ms >= 0;
    } catch (...) {
        return false;
    }
}

NetemProxy::NetemProxy(int listenPort, std::string toHost, int toPort, Conditions c, std::uint32_t seed)
    : listenPort_(listenPort), toHost_(std::move(toHost)), toPort_(toPort), seed_(seed), conditions_(c)
{
}

NetemProxy::~NetemProxy() { stop(); }

std::string NetemProxy::start()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(listenPort_));
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 128) != 0) {
        const std::string why = std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return "cannot listen on port " + std::to_string(listenPort_) + ": " + why;
    }
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    nonBlocking(listenFd_);
    if (pipe(wakeFd_) != 0)
        return "cannot make a pipe";
    nonBlocking(wakeFd_[0]);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return {};
}

void NetemProxy::stop()
{
    if (!running_.exchange(false))
        return;
    (void)!write(wakeFd_[1], "x", 1);
    thread_.join();
    close(listenFd_);
    close(wakeFd_[0]);
    close(wakeFd_[1]);
}

void NetemProxy::setConditions(const Conditions& c)
{
    std::lock_guard<std::mutex> lock(mu_);
    conditions_ = c;
}

void NetemProxy::blackout(double secondsLong)
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        blackoutUntil_ = seconds() + secondsLong;
        cutNow_ = true;
    }
    (void)!write(wakeFd_[1], "x", 1);
}

void NetemProxy::run()
{
    std::mt19937 rng(seed_);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::unique_ptr<Link>> links;
    addrinfo* target = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(toHost_.c_str(), std::to_string(toPort_).c_str(), &hints, &target) != 0)
        target = nullptr; // an unknown host: every connection is refused, as in a blackout

    auto killAll = [&] {
        for (auto& l : links) {
            resetClose(l->up.from);
            resetClose(l->up.to);
        }
        links.clear();
    };

    while (running_) {
        Conditions c;
        bool cut = false, dark = false;
        {
            std::lock_guard<std::mutex> lock(mu_);
            c = conditions_;
            cut = cutNow_;
            cutNow_ = false;
            dark = seconds() < blackoutUntil_;
        }
        if (cut)
            killAll();

        std::vector<pollfd> fds;
        fds.push_back({wakeFd_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        const double now = seconds();
        double nextDue = now + 0.1;
        for (auto& l : links) {
            short upEv = POLLIN, downEv = POLLIN;
            if (l->connecting)
                upEv = 0, downEv = POLLOUT; // the server side: wait for the connect
            for (Way* w : {&l->up, &l->down})
                if (!w->queue.empty()) {
                    if (w->queue.front().due <= now)
                        (w == &l->up ? downEv : upEv) |= POLLOUT;
                    else
                        nextDue = std::min(nextDue, w->queue.front().due);
                }
            if (l->up.eof)
                upEv &= ~POLLIN;
            if (l->down.eof)
                downEv &= ~POLLIN;
            fds.push_back({l->up.from, upEv, 0}); // the client's socket
            fds.push_back({l->up.to, downEv, 0}); // the server's socket
        }
        const int waitMs = std::max(0, static_cast<int>((nextDue - now) * 1000));
        poll(fds.data(), fds.size(), waitMs);
        char drain[64];
        while (read(wakeFd_[0], drain, sizeof drain) > 0) {}

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int c1 = accept(listenFd_, nullptr, nullptr);
                if (c1 < 0)
                    break;
                if (dark || !target) {
                    resetClose(c1); // the network is down
                    continue;
                }
                nonBlocking(c1);
                const int s1 = socket(AF_INET, SOCK_STREAM, 0);
                nonBlocking(s1);
                // Non-blocking: EINPROGRESS is the usual answer; a failure shows on the first read.
                (void)connect(s1, target->ai_addr, target->ai_addrlen);
                auto l = std::make_unique<Link>();
                l->up.from = c1, l->up.to = s1;
                l->down.from = s1, l->down.to = c1;
                links.push_back(std::move(l));
                ++accepted_;
            }
        }

        const double t = seconds();
        for (std::size_t i = 0; i < links.size(); ++i) {
            Link& l = *links[i];
            const std::size_t base = 2 + 2 * i;
            if (base + 1 >= fds.size())
                break; // accepted in this round
            const short cev = fds[base].revents, sev = fds[base + 1].revents;
            if (l.connecting) {
                if (sev & (POLLOUT | POLLERR | POLLHUP)) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(l.up.to, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0)
                        l.dead = true;
                    l.connecting = false;
                }
                continue;
            }
            auto readInto = [&](Way& w, short ev) {
                if (!(ev & (POLLIN | POLLHUP | POLLERR)) || w.eof)
                    return;
                char buf[16384];
                const ssize_t n = read(w.from, buf, sizeof buf);
                if (n > 0) {
                    double due = t + c.delayMs / 1000 + unit(rng) * c.jitterMs / 1000;
                    if (c.stallPercent > 0 && unit(rng) * 100 < c.stallPercent)
                        due += c.stallMs / 1000;
                    due = std::max(due, w.lastDue); // bytes never overtake each other
                    w.lastDue = due;
                    w.queue.push_back({due, std::string(buf, static_cast<std::size_t>(n))});
                } else if (n == 0) {
                    w.eof = true;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    l.dead = true;
                }
            };
            readInto(l.up, cev);
            readInto(l.down, sev);
            for (Way* w : {&l.up, &l.down}) {
                while (!w->queue.empty() && w->queue.front().due <= t) {
                    Chunk& ch = w->queue.front();
                    const ssize_t n = send(w->to, ch.bytes.data() + ch.sent, ch.bytes.size() - ch.sent, MSG_NOSIGNAL);
                    if (n < 0) {
                        if (errno != EAGAIN && errno != EWOULDBLOCK)
                            l.dead = true;
                        break;
                    }
                    forwarded_ += static_cast<std::uint64_t>(n);
                    ch.sent += static_cast<std::size_t>(n);
                    if (ch.sent < ch.bytes.size())
                        break;
                    w->queue.pop_front();
                }
                if (w->eof && w->queue.empty() && !w->shut) {
                    shutdown(w->to, SHUT_WR);
                    w->shut = true;
                }
            }
            if (l.up.shut && l.down.shut)
                l.dead = true;
        }
        for (auto it = links.begin(); it != links.end();) {
            if ((*it)->dead) {
                close((*it)->up.from);
                close((*it)->up.to);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    killAll();
    if (target)
        freeaddrinfo(target);
}

} // namespace netem
