#include "server/transport/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace server {

namespace {

// An address as 16 bytes; IPv4 (and IPv4-mapped IPv6) in the mapped form, so both
// spellings of one IPv4 address compare equal.
struct Ip {
    std::array<unsigned char, 16> bytes{};
    bool v4 = false; // written in the dotted IPv4 form
};

std::optional<Ip> parseIp(std::string_view text)
{
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    const std::string s(text);
    Ip ip;
    unsigned char v4[4];
    if (::inet_pton(AF_INET, s.c_str(), v4) == 1) {
        ip.bytes[10] = ip.bytes[11] = 0xff;
        std::copy(v4, v4 + 4, ip.bytes.begin() + 12);
        ip.v4 = true;
        return ip;
    }
    if (::inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1)
        return std::nullopt;
    return ip;
}

// A proxy or range: the network and its prefix length in bits of the 16-byte form.
struct Range {
    Ip net;
    int bits = 128;
};

bool sameBits(const Ip& a, const Ip& b, int bits)
{
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
        if ((a.bytes[static_cast<std::size_t>(i)] & mask) != (b.bytes[static_cast<std::size_t>(i)] & mask))
            return false;
    }
    return true;
}

std::optional<Range> parseRange(std::string_view spec, std::string* why)
{
    auto fail = [&](std::string text) -> std::optional<Range> {
        if (why)
            *why = std::move(text);
        return std::nullopt;
    };
    const std::size_t slash = spec.find('/');
    auto ip = parseIp(spec.substr(0, slash));
    if (!ip)
        return fail("\"" + std::string(spec) + "\" is not an IP address or a CIDR range (10.0.0.0/8)");
    Range r{*ip, 128};
    if (slash == std::string_view::npos)
        return r;
    const std::string_view len = spec.substr(slash + 1);
    int bits = -1;
    auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
    const int most = ip->v4 ? 32 : 128;
    if (len.empty() || ec != std::errc() || end != len.data() + len.size() || bits < 0 || bits > most)
        return fail("the prefix length of \"" + std::string(spec) + "\" must be a number from 0 to " +
                    std::to_string(most));
    r.bits = ip->v4 ? bits + 96 : bits;
    // 10.0.0.1/8 is more likely a slip than a way of writing 10.0.0.0/8: say so.
    Ip masked = *ip;
    for (int i = 0; i < 16; ++i) {
        const int keep = std::clamp(r.bits - i * 8, 0, 8);
        masked.bytes[static_cast<std::size_t>(i)] &= static_cast<unsigned char>((0xffu << (8 - keep)) & 0xffu);
    }
    if (masked.bytes != ip->bytes)
        return fail("\"" + std::string(spec) +
                    "\" has address bits set past its prefix; write the network's own "
                    "address (such as 10.0.0.0/8)");
    return r;
}

} // namespace

bool isIpAddress(std::string_view text) { return parseIp(text).has_value(); }

std::string proxySpecError(std::string_view spec)
{
    std::string why;
    return parseRange(spec, &why) ? std::string() : why;
}

bool isTrustedProxy(std::string_view peer, const std::vector<std::string>& trustedProxies)
{
    if (trustedProxies.empty())
        return false;
    auto ip = parseIp(peer);
    if (!ip)
        return false;
    for (const std::string& spec : trustedProxies) {
        auto r = parseRange(spec, nullptr);
        if (r && sameBits(*ip, r->net, r->bits))
            return true;
    }
    return false;
}

std::string resolveClientAddress(const std::string& peer, std::string_view forwardedFor,
                                 const std::vector<std::string>& trustedProxies)
{
    if (forwardedFor.empty() || !isTrustedProxy(peer, trustedProxies))
        return peer;
    std::size_t comma = forwardedFor.rfind(',');
    std::string_view last = comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
        last.remove_suffix(1);
    return isIpAddress(last) ? std::string(last) : peer;
}

} // namespace server
