/*
 * Splits a URL into scheme, host, port and request target, builds the Host header from those parts
 * and percent-encodes text. parseUrl() works from left to right and returns nullopt at the first
 * part that doesn't fit. It stores an IPv6 host without its brackets, and hostHeader() puts them
 * back.
 */
#include "engine/net/Url.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The length and digit checks come first so that std::stol can neither throw nor overflow. "0" and
// "70000" pass them but fail the range.
bool validPort(const std::string& p)
{
    if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const long v = std::stol(p);
    return v >= 1 && v <= 65535;
}

} // namespace

std::string Url::hostHeader() const
{
    // The port is left out when it is the scheme's default: "h" with port 80 under http gives "h",
    // with port 81 "h:81".
    const bool isDefault = (port == "80" && (scheme == "ws" || scheme == "http")) ||
                           (port == "443" && (scheme == "wss" || scheme == "https"));
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return isDefault ? h : h + ":" + port;
}

std::optional<Url> parseUrl(const std::string& text, bool websocket)
{
    // Rejects spaces and control characters, so no line break from the URL can end up in the
    // request line or the Host header.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return std::nullopt;

    const auto sep = text.find("://");
    if (sep == std::string::npos)
        return std::nullopt;
    Url url;
    url.scheme = lower(text.substr(0, sep));
    if (websocket && url.scheme != "ws" && url.scheme != "wss")
        return std::nullopt;
    if (!websocket && url.scheme != "http" && url.scheme != "https")
        return std::nullopt;
    url.secure = url.scheme == "wss" || url.scheme == "https";

    const auto authStart = sep + 3;
    // The authority ends at the first of these, so a query may follow the host directly, without a
    // slash.
    auto authEnd = text.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
        authEnd = text.size();
    const std::string authority = text.substr(authStart, authEnd - authStart);
    // User names and passwords before an '@' are not supported and make the URL invalid.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return std::nullopt;

    std::string port;
    // For "[a:b]:81", close is 4, the host becomes "a:b" and the rest ":81" gives port "81". A
    // close of 1 means empty brackets.
    if (authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos || close == 1)
            return std::nullopt;
        url.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return std::nullopt;
            port = rest.substr(1);
            if (!validPort(port))
                return std::nullopt;
        }
    } else {
        // Without a colon, rfind returns npos and substr takes the whole authority as host. "h:"
        // fails, as its port is empty.
        const auto colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (!validPort(port))
                return std::nullopt;
        }
        // A colon left in the host, as in "a:b:80", means an IPv6 address without brackets, where
        // the port can't be told apart.
        if (url.host.empty() || url.host.find(':') != std::string::npos)
            return std::nullopt;
    }
    url.port = !port.empty() ? port : (url.secure ? "443" : "80");

    std::string target = text.substr(authEnd);
    // The fragment is for the client alone and isn't sent to the server.
    if (const auto hash = target.find('#'); hash != std::string::npos)
        target.erase(hash);
    // A tail of "?x=1" becomes "/?x=1", and an empty one becomes "/", since a request target must
    // start with a slash.
    if (target.empty() || target[0] != '/')
        target = "/" + target;
    url.target = target;
    return url;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" gives "%C3%A9". A '%' in
// the text is escaped too unless kept lists it.
std::string percentEncode(const std::string& text, const char* kept)
{
    std::string out;
    for (unsigned char c : text) {
        // strchr also matches the terminating zero of kept, so without the first test a zero byte
        // would be copied and not written as "%00".
        if (c != 0 && std::strchr(kept, c)) {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%.2X", c);
            out += buf;
        }
    }
    return out;
}

} // namespace engine
