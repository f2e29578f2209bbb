// Url: the parts of a ws://, wss://, http:// or https:// URL the network clients need.
//
// Used by the WebSocket and HTTP clients to refuse a malformed URL synchronously,
// before any network work starts. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace engine {

struct Url {
    std::string scheme; // lower case: "ws", "wss", "http" or "https"
    std::string host;   // without brackets for an IPv6 literal
    std::string port;   // decimal; the scheme's default when the URL has none
    std::string target; // path and query, at least "/"; the fragment is dropped
    bool secure = false;

    // host or host:port as it belongs in a Host header.
    std::string hostHeader() const;
};

// Parses text. With websocket set only ws and wss are accepted, otherwise http and https;
// anything malformed (no host, bad port, user info, spaces or control characters)
// gives nullopt.
std::optional<Url> parseUrl(const std::string& text, bool websocket);

// Percent-encodes every byte of text that is not in `kept` (NUL always), as %XX with
// upper-case hex digits: a path segment and a form value keep different sets.
std::string percentEncode(const std::string& text, const char* kept);

} // namespace engine
