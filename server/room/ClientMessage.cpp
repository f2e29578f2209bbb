#include "server/room/ClientMessage.h"

#include "protocol/Limits.h"
#include "protocol/MessageCodes.h"
#include "protocol/RoomMessages.h"
#include "server/room/WireWriter.h"

#include <msgpack.hpp>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace server {
namespace {

// Tight limits for data from the network: a frame is at most a short array
// holding one small map.
const msgpack::unpack_limit kLimits(/*array*/ 4, /*map*/ 16, /*str*/ 256, /*bin*/ 0, /*ext*/ 0,
                                    /*depth*/ 3);

std::optional<double> asNumber(const msgpack::object& o)
{
    switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER:
        return static_cast<double>(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
        return static_cast<double>(o.via.i64);
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
        if (!std::isfinite(o.via.f64))
            return std::nullopt;
        return o.via.f64;
    default:
        return std::nullopt;
    }
}

// Characters that change how the text around them is drawn or hide in it: bidi
// controls (a name could reorder the text next to it) and zero-width ones (a name
// could look like another player's).
bool invisible(std::uint32_t cp)
{
    return cp == 0x00AD || cp == 0x034F || cp == 0x061C || cp == 0x115F || cp == 0x1160 || cp == 0x180E ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
           cp == 0x3164 || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// Bots are called "Bot N" (Room): a player may not pass for one.
bool looksLikeBot(std::string_view name)
{
    std::string letters;
    for (char c : name)
        if (c != ' ')
            letters.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (letters.rfind("bot", 0) != 0)
        return false;
    return letters.find_first_not_of("0123456789", 3) == std::string::npos;
}

// A steering component as a float: a number beyond the float range becomes the
// largest float of its sign (converting it as it stands is undefined).
float steering(double v)
{
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

} // namespace

const char* const kReservedNameReplacement = "Player";

std::string cleanName(std::string_view raw)
{
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > raw.size()) {
            ++i; // a stray or truncated byte: drop it
            continue;
        }
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(raw[i + k]) & 0xC0) != 0x80)
                valid = false;
        std::uint32_t cp = 0;
        if (valid) {
            cp = len == 1 ? c : c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
            static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                valid = false;
        }
        if (!valid) {
            ++i;
            continue;
        }
        bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0);
        if (!control && !invisible(cp))
            out.append(raw.substr(i, len));
        i += len;
    }
    // Blanks around the name would only hide a reserved one.
    const std::size_t first = out.find_first_not_of(' ');
    out = first == std::string::npos ? std::string() : out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (looksLikeBot(out))
        return kReservedNameReplacement;
    return std::string(wire::cutUtf8(out, protocol::kMaxShortString));
}

ParseResult parseClientMessage(const char* data, std::size_t size)
{
    ParseResult r;
    if (size == 0) {
        r.error = "empty frame";
        return r;
    }
    if (size > protocol::kMaxClientMessage) {
        r.error = "frame too large";
        return r;
    }
    msgpack::object_handle oh;
    std::size_t offset = 0;
    try {
        oh = msgpack::unpack(data, size, offset, nullptr, nullptr, kLimits);
    } catch (const std::exception& e) {
        r.error = std::string("not a msgpack value: ") + e.what();
        return r;
    }
    if (offset != size) {
        r.error = "trailing bytes after the message";
        return r;
    }
    const msgpack::object& root = oh.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size < 1 || root.via.array.size > 2) {
        r.error = "a message must be an array of one or two elements";
        return r;
    }
    const msgpack::object& code = root.via.array.ptr[0];
    if (code.type != msgpack::type::POSITIVE_INTEGER) {
        r.error = "the message code must be a positive integer";
        return r;
    }
    ClientCommand cmd;
    if (code.via.u64 == protocol::LEAVE_ROOM && root.via.array.size == 1) {
        cmd.kind = ClientCommand::Kind::Leave;
        r.command = cmd;
        return r;
    }
    if (code.via.u64 != protocol::ROOM_DATA || root.via.array.size != 2) {
        r.error = "unknown message code " + std::to_string(code.via.u64);
        return r;
    }
    const msgpack::object& body = root.via.array.ptr[1];
    if (body.type != msgpack::type::MAP) {
        r.error = "a data message must carry a map";
        return r;
    }
    for (std::uint32_t i = 0; i < body.via.map.size; ++i) {
        const msgpack::object_kv& kv = body.via.map.ptr[i];
        if (kv.key.type != msgpack::type::STR) {
            r.error = "map keys must be strings";
            return r;
        }
        std::string_view key(kv.key.via.str.ptr, kv.key.via.str.size);
        const protocol::ClientKey* known = protocol::findClientKey(key);
        if (!known)
            continue; // a newer client's key: skip it
        namespace k = protocol::client_key;
        if (known->type == protocol::KeyType::String) {
            if (kv.val.type != msgpack::type::STR) {
                r.error = "\"" + std::string(key) + "\" must be a string";
                return r;
            }
            if (key == k::kName)
                cmd.name = cleanName(std::string_view(kv.val.via.str.ptr, kv.val.via.str.size));
            continue;
        }
        std::optional<double> v = asNumber(kv.val);
        if (!v) {
            r.error = "\"" + std::string(key) + "\" must be a number";
            return r;
        }
        if (key == k::kStartGame)
            cmd.startGame = true;
        else if (key == k::kDisconnect)
            cmd.disconnect = true;
        else if (key == k::kUsePill)
            cmd.usePill = true;
        else if (key == k::kPlayAgain)
            cmd.playAgain = true;
        else if (key == k::kMoveX)
            cmd.moveX = steering(*v);
        else if (key == k::kMoveY)
            cmd.moveY = steering(*v);
    }
    r.command = cmd;
    return r;
}

} // namespace server
