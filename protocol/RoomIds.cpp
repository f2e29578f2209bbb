#include "protocol/RoomIds.h"

namespace protocol {

std::string roomIdFromTyped(std::string_view typed)
{
    std::string out(typed);
    for (char& c : out)
        c = lookAlikeLetter(c);
    return out;
}

std::string normaliseRoomId(std::string_view typed)
{
    std::string out;
    out.reserve(typed.size());
    for (char c : typed) {
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        out.push_back(lookAlikeLetter(c));
    }
    return out;
}

bool isLinkRoomId(std::string_view text)
{
    if (text.empty() || text.size() > kMaxLinkRoomId)
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool isSeatTokenForm(std::string_view token)
{
    return token.size() == kSeatTokenLength && token.find_first_not_of(kSeatTokenDigits) == std::string_view::npos;
}

} // namespace protocol
