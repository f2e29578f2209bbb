// ClientAddress: the address of the player behind a request. Behind a trusted front
// proxy it is the last X-Forwarded-For entry (the one that proxy added); from any
// other peer the header is ignored and the peer's own address counts, so nobody can
// dodge the per-address limits by sending the header themselves.
//
// A trusted proxy is named by its address (10.0.0.2, ::1) or by a range of them in
// CIDR form (10.0.0.0/8, fd00::/8); an IPv4 peer seen as an IPv4-mapped IPv6
// address (::ffff:10.0.0.2, on a dual-stack listener) matches the IPv4 forms.
//
// Used by the server's HTTP and WebSocket sessions and the command line. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace server {

std::string resolveClientAddress(const std::string& peer, std::string_view forwardedFor,
                                 const std::vector<std::string>& trustedProxies);

// True when `peer` (an IP address) is one of the proxies or inside one of their ranges.
bool isTrustedProxy(std::string_view peer, const std::vector<std::string>& trustedProxies);

// Empty when `spec` is an address or a CIDR range; otherwise what is wrong with it.
std::string proxySpecError(std::string_view spec);

// True when text is an IPv4 or IPv6 address.
bool isIpAddress(std::string_view text);

} // namespace server
