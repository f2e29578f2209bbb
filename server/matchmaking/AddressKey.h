// AddressKey: the key under which the server counts a client address: an IPv4
// address as it is (/32), an IPv6 address by its /64 prefix (one subscriber's
// network), an IPv4-mapped IPv6 address as the IPv4 address it maps.
//
// Used by the connection caps, the matchmaker's limits, the reconnect binding and
// the count of unfinished requests.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace server {

// `address` is a textual IP address (as the socket reports it); anything that does
// not parse is its own key.
std::string addressKey(std::string_view address);

// The network a client address belongs to, for counts that many addresses of one
// operator must share: its /24 (IPv4, and IPv4-mapped IPv6) or its /48 (IPv6).
std::string networkKey(std::string_view address);

} // namespace server
