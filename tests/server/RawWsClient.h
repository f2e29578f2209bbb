// RawWsClient: a blocking loopback client that speaks WebSocket byte by byte, for
// the socket tests: it sends any frame (broken ones too), can stop reading or
// answering, and reports the server's close code. Each client may use its own
// source address in 127.0.0.0/8 and a small receive buffer.
#pragma once

#include "tests/protocol/WsTestFrames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace wstest {

class RawWsClient {
public:
    struct Frame {
        std::uint8_t opcode = 0;
        std::string payload;
    };

    // Connects from `source` (an address in 127.0.0.0/8); rcvbuf > 0 shrinks the
    // receive buffer before the connection opens.
    RawWsClient(unsigned short port, const std::string& source = "127.0.0.1", int rcvbuf = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &src.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
        setTimeout(5);
    }
    ~RawWsClient() { ::close(fd_); }
    RawWsClient(const RawWsClient&) = delete;
    RawWsClient& operator=(const RawWsClient&) = delete;

    bool connected() const { return ok_; }
    void setTimeout(double seconds)
    {
        timeval tv{static_cast<time_t>(seconds),
                   static_cast<suseconds_t>((seconds - static_cast<long>(seconds)) * 1e6)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    // One HTTP request on this connection; returns the status and keeps the body.
    int post(const std::string& target, const std::string& body, std::string* answer = nullptr)
    {
        std::string req = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        send(req);
        std::string head = readHead();
        if (head.size() < 12)
            return 0;
        std::size_t cl = head.find("Content-Length: ");
        std::size_t n = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
        while (buf_.size() < n && fill()) {}
        if (answer)
            *answer = buf_.substr(0, n);
        buf_.erase(0, std::min(n, buf_.size()));
        return std::stoi(head.substr(9, 3));
    }

    // The next HTTP answer on this connection: its status, header and as much of its
    // body as arrives before the end of the stream (none for the answer to HEAD).
    struct Response {
        int status = 0;
        std::string head;
        std::string body;
        std::size_t length = 0; // its Content-Length
    };
    Response response(bool headOnly = false)
    {
        Response r;
        r.head = readHead();
        if (r.head.size() < 12)
            return r;
        r.status = std::stoi(r.head.substr(9, 3));
        std::size_t cl = r.head.find("Content-Length: ");
        r.length = cl == std::string::npos ? 0 : std::stoul(r.head.substr(cl + 16));
        const std::size_t n = headOnly ? 0 : r.length;
        while (buf_.size() < n && fill()) {}
        r.body = buf_.substr(0, n);
        buf_.erase(0, std::min(n, buf_.size()));
        return r;
    }

    // The upgrade; true on 101.
    bool upgrade(const std::string& target)
    {
        send("GET " + target +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return readHead().rfind("HTTP/1.1 101", 0) == 0;
    }

    // Sends bytes; false once the server has gone.
    bool send(const std::string& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool sendFrame(std::uint8_t opcode, const std::string& payload, bool fin = true)
    {
        return send(clientFrame(opcode, payload, fin));
    }

    // The next server frame; nullopt at EOF, error or timeout (then eof() tells).
    std::optional<Frame> frame()
    {
        for (;;) {
            if (buf_.size() >= 2) {
                const auto* p = reinterpret_cast<const unsigned char*>(buf_.data());
                std::size_t len = p[1] & 0x7F, head = 2;
                if (len == 126 && buf_.size() >= 4)
                    len = (std::size_t{p[2]} << 8) | p[3], head = 4;
                else if (len == 127 && buf_.size() >= 10) {
                    len = 0;
                    for (int i = 0; i < 8; ++i)
                        len = (len << 8) | p[2 + i];
                    head = 10;
                }
                if ((p[1] & 0x7F) < 126 || head > 2) {
                    if (buf_.size() >= head + len) {
                        Frame f{static_cast<std::uint8_t>(p[0] & 0x0F), buf_.substr(head, len)};
                        buf_.erase(0, head + len);
                        return f;
                    }
                }
            }
            if (!fill())
                return std::nullopt;
        }
    }

    // Reads until the server's close frame (its code) or the end of the stream
    // (0: dropped without a close frame); -1 on timeout.
    int closeCode()
    {
        for (;;) {
            auto f = frame();
            if (!f)
                return eof_ ? 0 : -1;
            if (f->opcode == 0x8)
                return f->payload.size() >= 2 ? (static_cast<unsigned char>(f->payload[0]) << 8) |
                                                    static_cast<unsigned char>(f->payload[1])
                                              : 1005;
        }
    }
    // Reads until the end of the stream; false on timeout.
    bool waitEof()
    {
        while (frame()) {}
        return eof_;
    }
    bool eof() const { return eof_; }

private:
    bool fill()
    {
        char tmp[65536];
        ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
        if (n > 0) {
            buf_.append(tmp, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            eof_ = true;
        return false;
    }
    std::string readHead()
    {
        std::size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill())
                return {};
        std::string head = buf_.substr(0, end + 4);
        buf_.erase(0, end + 4);
        return head;
    }

    int fd_ = -1;
    bool ok_ = false;
    bool eof_ = false;
    std::string buf_;
};

} // namespace wstest
