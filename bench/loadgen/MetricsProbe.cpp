#include "bench/loadgen/MetricsProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace loadgen {

long long metricValue(std::string_view text, std::string_view name)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ' ')
            return std::atoll(std::string(line.substr(name.size() + 1)).c_str());
        at = end + 1;
    }
    return -1;
}

long long fetchMetric(const std::string& host, int port, std::string_view name)
{
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    long long value = -1;
    if (fd >= 0) {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
            const std::string req = "GET /metrics HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
            if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
                std::string in;
                char buf[8192];
                for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                    in.append(buf, static_cast<std::size_t>(n));
                if (in.compare(0, 12, "HTTP/1.1 200") == 0)
                    value = metricValue(in, name);
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(res);
    return value;
}

} // namespace loadgen
