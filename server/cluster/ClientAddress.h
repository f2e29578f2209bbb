// ClientAddress: the address of the player behind a request. Behind a trusted front
// proxy it is the last X-Forwarded-For entry (the one that proxy added); from any
// other peer the header is ignored and the peer's own address counts, so nobody can
// dodge the per-address limits by sending the header themselves.
//
// Used by the server's HTTP and WebSocket sessions. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace server::cluster {

std::string resolveClientAddress(const std::string& peer, std::string_view forwardedFor,
                                 const std::vector<std::string>& trustedProxies);

// True when text is an IPv4 or IPv6 address.
bool isIpAddress(std::string_view text);

} // namespace server::cluster
