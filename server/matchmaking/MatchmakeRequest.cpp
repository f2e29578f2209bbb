#include "server/matchmaking/MatchmakeRequest.h"

#include <nlohmann/json.hpp>

namespace server {

using nlohmann::json;

OptionsResult parseMatchmakeBody(std::string_view body)
{
    OptionsResult r;
    if (body.size() > kMaxMatchmakeBody) {
        r.error = "the request body is too large";
        return r;
    }
    MatchmakeOptions o;
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        r.options = o;
        return r;
    }
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) {
        r.error = "the request body is not valid JSON";
        return r;
    }
    if (doc.is_null()) {
        r.options = o;
    } else if (doc.is_array()) {
        for (const auto& e : doc) {
            if (e.is_string() && e.get_ref<const std::string&>() == protocol::request::kPrivate)
                o.isPrivate = true;
        }
        r.options = o;
    } else if (doc.is_object()) {
        if (auto it = doc.find(protocol::request::kSessionId); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
                it->get_ref<const std::string&>().size() > protocol::kMaxIdInRequest) {
                r.error = "\"sessionId\" must be a session id string";
                return r;
            }
            o.sessionId = it->get<std::string>();
        }
        if (auto it = doc.find(protocol::request::kSeatToken); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().size() > protocol::kMaxSeatTokenInRequest) {
                r.error = "\"seatToken\" must be the seat token string from the matchmaker";
                return r;
            }
            o.seatToken = it->get<std::string>();
        }
        if (auto it = doc.find(protocol::request::kNotRoom); it != doc.end()) {
            if (!it->is_string() || it->get_ref<const std::string&>().size() > protocol::kMaxIdInRequest) {
                r.error = "\"notRoom\" must be a room id string";
                return r;
            }
            o.notRoom = it->get<std::string>();
        }
        if (auto it = doc.find(protocol::request::kPrivate); it != doc.end() && it->is_boolean())
            o.isPrivate = it->get<bool>();
        r.options = o;
    } else {
        r.error = "the options must be a JSON object or array";
    }
    return r;
}

std::optional<std::string> percentDecode(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out.push_back(s[i]);
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        if (i + 2 >= s.size())
            return std::nullopt;
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::optional<RoomTarget> parseRoomTarget(std::string_view target)
{
    if (target.empty() || target[0] != '/')
        return std::nullopt;
    std::string_view rest = target.substr(1);
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos)
        return std::nullopt;
    std::string_view path = rest.substr(0, q), query = rest.substr(q + 1);
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    RoomTarget t;
    t.processId = std::string(path.substr(0, slash));
    t.roomId = std::string(path.substr(slash + 1));
    if (t.processId.empty() || t.roomId.empty() || t.roomId.find('/') != std::string::npos)
        return std::nullopt;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view kv = query.substr(0, amp);
        if (kv.substr(0, 10) == "sessionId=") {
            auto v = percentDecode(kv.substr(10));
            if (!v)
                return std::nullopt;
            t.sessionId = *v;
        }
        if (amp == std::string_view::npos)
            break;
        query = query.substr(amp + 1);
    }
    if (t.sessionId.empty())
        return std::nullopt;
    return t;
}

} // namespace server
