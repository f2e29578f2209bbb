#include "bench/loadgen/LoadPlayer.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace loadgen {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool resolveHost(const std::string& host, int port, sockaddr_in& out)
{
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return true;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

Steer compassDirection(std::uint32_t random)
{
    static constexpr int kX[8] = {1, 1, 0, -1, -1, -1, 0, 1}, kY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const std::uint32_t d = random % 8u;
    return {0.2f * static_cast<float>(kX[d]), 0.2f * static_cast<float>(kY[d])};
}

std::uint32_t sourceAddress(int k)
{
    const auto u = static_cast<std::uint32_t>(k);
    return (127u << 24) | ((1u + u / 64000u) << 16) | (((u / 250u) % 256u) << 8) | (u % 250u + 1u);
}

std::string matchmakeRequest(const std::string& hostPort, const std::string& path)
{
    return "POST " + path + " HTTP/1.1\r\nHost: " + hostPort +
           "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
           "Connection: close\r\n\r\n{}";
}

std::string upgradeRequest(const std::string& hostPort, const std::string& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + hostPort +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}

bool httpComplete(const std::string& in)
{
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    std::size_t at = in.find("Content-Length:");
    if (at == std::string::npos || at > end)
        at = in.find("content-length:");
    if (at == std::string::npos || at > end)
        return false;
    const long len = std::strtol(in.c_str() + at + 15, nullptr, 10);
    return in.size() >= end + 4 + static_cast<std::size_t>(std::max(0L, len));
}

std::string moveToken(int player, int seq) { return "t" + std::to_string(player) + "_" + std::to_string(seq); }

std::string asStateString(const std::string& text)
{
    std::string s(1, static_cast<char>(0xA0 | (text.size() & 0x1F)));
    return s + text;
}

} // namespace loadgen
