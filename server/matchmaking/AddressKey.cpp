#include "server/matchmaking/AddressKey.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace server {

std::string addressKey(std::string_view address)
{
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return text;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return text;
    const unsigned char* b = v6.s6_addr;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    char out[64];
    if (std::memcmp(b, kMapped, 12) == 0) {
        std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
        return out;
    }
    std::snprintf(out, sizeof out, "%x:%x:%x:%x::/64", (b[0] << 8) | b[1], (b[2] << 8) | b[3], (b[4] << 8) | b[5],
                  (b[6] << 8) | b[7]);
    return out;
}

std::string networkKey(std::string_view address)
{
    std::string text(address);
    unsigned char b[16]{};
    char out[64];
    if (inet_pton(AF_INET, text.c_str(), b) == 1) {
        std::snprintf(out, sizeof out, "%u.%u.%u.0/24", b[0], b[1], b[2]);
        return out;
    }
    if (inet_pton(AF_INET6, text.c_str(), b) != 1)
        return text;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, kMapped, 12) == 0) {
        std::snprintf(out, sizeof out, "%u.%u.%u.0/24", b[12], b[13], b[14]);
        return out;
    }
    std::snprintf(out, sizeof out, "%x:%x:%x::/48", (b[0] << 8) | b[1], (b[2] << 8) | b[3], (b[4] << 8) | b[5]);
    return out;
}

} // namespace server
