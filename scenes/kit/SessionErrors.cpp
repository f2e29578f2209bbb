#include "scenes/kit/SessionErrors.h"

#include "engine/core/Log.h"
#include "protocol/ErrorCodes.h"
#include "scenes/kit/MatchSession.h"

#include <cstdint>

namespace matchsession {

bool retryable(const std::string& error)
{
    for (const char* prefix : {"No response", "CONNECTION_FAILURE", "TIME_OUT", "UNKNOWN", "Error 429"})
        if (error.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void writeRoomError(const std::string& error)
{
    static std::string last;
    static std::uint64_t repeats = 0;
    if (error == last) {
        ++repeats;
        std::uint64_t n = repeats;
        while (n >= 10 && n % 10 == 0)
            n /= 10;
        if (repeats >= 10 && n == 1)
            engine::logWarning("ROOM ERROR => (the error before repeated %llu times so far)",
                               static_cast<unsigned long long>(repeats));
        return;
    }
    if (repeats > 0)
        engine::logWarning("ROOM ERROR => (the error before repeated %llu times)",
                           static_cast<unsigned long long>(repeats));
    last = error;
    repeats = 0;
    engine::logWarning("ROOM ERROR => %s", error.c_str());
}

std::string playerText(const std::string& error)
{
    if (error.rfind("No response", 0) == 0)
        return "The game server cannot be reached. Check your connection and try again.";
    return "The game server could not seat you. Please try again.";
}

std::string joinByIdText(const std::string& error)
{
    if (error.rfind("No response", 0) == 0)
        return playerText(error);
    // The matchmaker's refusal codes (its answer's "code", quoted by the client).
    static const struct {
        protocol::ErrorCode code;
        const char* text;
    } kRefusals[] = {
        {protocol::kRoomNotFound, "There is no room with this ID. Check the ID your friend sent you."},
        {protocol::kRoomFull, "This room is full. Ask your friend to make a new room."},
        {protocol::kMatchStarted, "This room's match has already started. Try again when it is over."},
    };
    for (const auto& r : kRefusals)
        if (error.find("(code " + std::to_string(r.code) + ")") != std::string::npos)
            return r.text;
    return "Please enter correct private room ID";
}

bool serverWentDown(const std::string& joinError)
{
    // The client ends a server's own refusal with " (code N)".
    const std::size_t at = joinError.rfind(" (code ");
    if (at == std::string::npos || joinError.back() != ')')
        return false;
    const std::string digits = joinError.substr(at + 7, joinError.size() - at - 8);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int code = std::stoi(digits);
    return code == protocol::kOwnerUnreachable || code == protocol::kProxyNoNode ||
           code == protocol::kProxyBrokenAnswer || code == protocol::kProxyTimeout || code == protocol::kRoomNotFound;
}

} // namespace matchsession
