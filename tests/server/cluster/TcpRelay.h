// TcpRelay: a loopback port that passes every connection on to another port, until
// the test cuts it: then connections are accepted and held without a byte passed
// either way, as a network that drops a host's packets looks to its peers. Uncut,
// it relays again (the held connections are closed).
//
// Used by the cluster tests; its own threads relay, the test thread calls cut().
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace clustertest {

class TcpRelay {
public:
    explicit TcpRelay(unsigned short target) : target_(target)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("the relay cannot listen");
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~TcpRelay()
    {
        stop_ = true;
        acceptor_.join(); // no relay thread starts after this
        for (auto& t : relays_)
            t.join();
        ::close(listen_);
        closeHeld();
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    unsigned short port() const { return port_; }
    void cut(bool on)
    {
        cut_ = on;
        if (!on)
            closeHeld();
    }

private:
    void acceptLoop()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (cut_) {
                std::lock_guard<std::mutex> lock(mutex_);
                held_.push_back(fd);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            relays_.emplace_back([this, fd] { relay(fd); });
        }
    }

    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(target_);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        char buf[16384];
        bool open = true;
        while (open && !stop_) {
            if (cut_) { // a cut mid-connection: nothing passes any more
                ::usleep(20000);
                continue;
            }
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0 || ::write(p[1 - i].fd, buf, static_cast<size_t>(n)) != n)
                    open = false;
            }
        }
        ::close(client);
        ::close(server);
    }

    void closeHeld()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : held_)
            ::close(fd);
        held_.clear();
    }

    unsigned short target_, port_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false}, cut_{false};
    std::mutex mutex_;
    std::vector<int> held_;
    std::thread acceptor_;
    std::vector<std::thread> relays_; // one per connection relayed
};

} // namespace clustertest
