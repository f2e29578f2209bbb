// Relay: a TCP relay on a free loopback port to a server's port, for the browser tests
// and the web bench. It counts the bytes the server sends, remembers the request heads
// the browser sends, and can cut one connection off: the first one whose request head
// contains a given text is closed after a given number of answer bytes (a phone's link
// that breaks in the middle of a download), which it sends at about 1.6 MB/s. It can
// also answer one request itself instead of the server (an answer the server would
// never give), counting how much of it the browser let it send. One thread per
// direction of a connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class Relay {
public:
    explicit Relay(int serverPort) : serverPort_(serverPort)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 64);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { acceptLoop(); });
    }
    ~Relay()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepter_.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& c : connections_) {
                ::shutdown(c->client, SHUT_RDWR);
                ::shutdown(c->server, SHUT_RDWR);
            }
            pumps.swap(pumps_);
        }
        for (auto& t : pumps)
            t.join();
        for (auto& c : connections_) {
            ::close(c->client);
            ::close(c->server);
        }
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    long long sent() const { return sent_.load(); }
    void reset() { sent_ = 0; }
    // The first connection whose request head contains `text` is cut after `bytes`
    // bytes of answer.
    void cutOnce(const std::string& text, long long bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cutText_ = text;
        cutBytes_ = bytes;
    }
    bool cut() const { return cutDone_.load(); }
    // The first request whose head contains `text` is answered by the relay: `head`
    // (status line and headers, ending in a blank line), then `bodyBytes` bytes of 'x'
    // at about 6.4 MB/s, until they are sent or the browser closes the connection.
    void answerOnce(const std::string& text, const std::string& head, long long bodyBytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answerText_ = text;
        answerHead_ = head;
        answerBytes_ = bodyBytes;
    }
    // Body bytes of that answer the browser took before it closed (or all of them).
    long long answered() const { return answered_.load(); }
    bool answerDone() const { return answerDone_.load(); }
    // Every request head the browser sent so far (the first 2 KB of each write).
    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    struct Connection {
        int client = -1, server = -1;
        std::atomic<long long> cutAfter{-1}; // answer bytes left before the cut; -1: none
    };

    void acceptLoop()
    {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<unsigned short>(serverPort_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            auto c = std::make_shared<Connection>();
            c->client = client;
            c->server = server;
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(c);
            pumps_.emplace_back([this, c] { pump(*c, c->server, c->client, true); });
            pumps_.emplace_back([this, c] { pump(*c, c->client, c->server, false); });
        }
    }

    void pump(Connection& c, int from, int to, bool answers)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            ssize_t pass = n;
            if (answers) {
                sent_ += n;
                const long long left = c.cutAfter.load();
                if (left >= 0 && n >= left) {
                    pass = static_cast<ssize_t>(left);
                    c.cutAfter = -1;
                    cutDone_ = true;
                    forward(to, buffer, pass);
                    ::shutdown(c.client, SHUT_RDWR);
                    ::shutdown(c.server, SHUT_RDWR);
                    return;
                }
                if (left >= 0) {
                    // Paced like a phone's link, so the page reads part of it before the cut.
                    c.cutAfter = left - n;
                    for (ssize_t at = 0; at < n; at += 16384) {
                        if (!forward(to, buffer + at, std::min<ssize_t>(16384, n - at)))
                            return;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    continue;
                }
            } else {
                std::unique_lock<std::mutex> lock(mutex_);
                const std::string head(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 2048)));
                requests_.push_back(head);
                if (!cutText_.empty() && head.find(cutText_) != std::string::npos) {
                    c.cutAfter = cutBytes_;
                    cutText_.clear();
                }
                if (!answerText_.empty() && head.find(answerText_) != std::string::npos) {
                    answerText_.clear();
                    const std::string answerHead = answerHead_;
                    const long long bytes = answerBytes_;
                    lock.unlock();
                    answer(c, answerHead, bytes);
                    return;
                }
            }
            if (!forward(to, buffer, pass))
                return;
        }
        ::shutdown(to, SHUT_WR);
    }

    void answer(Connection& c, const std::string& head, long long bytes)
    {
        const std::string chunk(16384, 'x');
        // A small send buffer: what the relay counts as sent is close to what the
        // browser took.
        const int small = 65536;
        ::setsockopt(c.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        if (forward(c.client, head.data(), static_cast<ssize_t>(head.size()))) {
            for (long long at = 0; at < bytes;) {
                const ssize_t n = static_cast<ssize_t>(std::min<long long>(16384, bytes - at));
                if (!forward(c.client, chunk.data(), n))
                    break;
                at += n;
                answered_ = at;
                std::this_thread::sleep_for(std::chrono::microseconds(2500));
            }
        }
        answerDone_ = true;
        ::shutdown(c.client, SHUT_RDWR);
        ::shutdown(c.server, SHUT_RDWR);
    }

    static bool forward(int to, const char* data, ssize_t n)
    {
        for (ssize_t at = 0; at < n;) {
            const ssize_t w = ::send(to, data + at, static_cast<std::size_t>(n - at), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            at += w;
        }
        return true;
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<long long> sent_{0};
    std::atomic<bool> cutDone_{false};
    std::thread accepter_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> pumps_;
    std::vector<std::string> requests_;
    std::string cutText_;
    long long cutBytes_ = 0;
    std::string answerText_, answerHead_;
    long long answerBytes_ = 0;
    std::atomic<long long> answered_{0};
    std::atomic<bool> answerDone_{false};
};

} // namespace e2e
