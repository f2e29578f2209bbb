#include "bench/loadgen/ClientMessages.h"

#include "protocol/Limits.h"
#include "protocol/MessageCodes.h"
#include "protocol/RoomMessages.h"

#include <cstdint>
#include <cstring>

namespace loadgen {

namespace {

void appendFloat(std::string& s, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void appendKey(std::string& s, std::string_view key)
{
    s.push_back(static_cast<char>(0xA0 | key.size()));
    s.append(key);
}

// The start of [ROOM_DATA, {...}] with `entries` keys: an array of two, the code, a map.
std::string dataMessage(int entries)
{
    std::string s = "\x92";
    s.push_back(static_cast<char>(protocol::ROOM_DATA));
    s.push_back(static_cast<char>(0x80 | entries));
    return s;
}

// [ROOM_DATA, {key: 1.0}].
std::string flagMessage(std::string_view key)
{
    std::string s = dataMessage(1);
    appendKey(s, key);
    appendFloat(s, 1.0f);
    return s;
}

} // namespace

namespace key = protocol::client_key;

std::string startGameMessage()
{
    static const std::string kBytes = flagMessage(key::kStartGame);
    return kBytes;
}

std::string nameMessage(std::string_view name)
{
    std::string s = dataMessage(1);
    appendKey(s, key::kName);
    appendKey(s, name.substr(0, protocol::kMaxNameBytes));
    return s;
}

std::string moveMessage(std::string_view token, float dx, float dy)
{
    std::string s = dataMessage(3);
    appendKey(s, key::kName);
    appendKey(s, token.substr(0, protocol::kMaxNameBytes));
    appendKey(s, key::kMoveX);
    appendFloat(s, dx);
    appendKey(s, key::kMoveY);
    appendFloat(s, dy);
    return s;
}

std::string playAgainMessage()
{
    static const std::string kBytes = flagMessage(key::kPlayAgain);
    return kBytes;
}

std::string leaveMessage()
{
    std::string s = "\x91";
    s.push_back(static_cast<char>(protocol::LEAVE_ROOM));
    return s;
}

} // namespace loadgen
