// HttpAnswer and HttpRequest: one HTTP request as the server's pieces see it once
// the session has read it whole, and the answer they give back (status, body,
// content type). The session writes the answer; the matchmaker, the loops' routing
// and cluster mode produce it. Plain data.
#pragma once

#include "protocol/ErrorCodes.h"

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// A refusal: the code's HTTP status and {"code", "error"} (protocol/ErrorCodes.h).
// The text may quote a name from the request path that is not UTF-8.
inline HttpAnswer refusal(protocol::ErrorCode code, std::string_view text)
{
    return {protocol::httpStatus(code), protocol::refusalBody(code, text)};
}

struct HttpRequest {
    std::string method, target, body;
    std::string clientAddress; // the player's address (the peer, or what a trusted proxy names)
    // The header fields, kept only when the server runs in cluster mode (which
    // reads its own fields); empty otherwise.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first field of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const
    {
        for (const auto& [n, v] : headers) {
            if (n.size() != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < n.size() && same; ++i)
                same =
                    std::tolower(static_cast<unsigned char>(n[i])) == std::tolower(static_cast<unsigned char>(name[i]));
            if (same)
                return v;
        }
        return {};
    }
};

} // namespace server
