#include "server/room/WireWriter.h"

#include <cmath>
#include <cstring>

namespace server::wire {
namespace {

void putLE(std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

void writeInt(std::string& out, std::int64_t v)
{
    if (v >= 0) {
        if (v <= 0x7F) {
            out.push_back(static_cast<char>(v));
        } else if (v <= 0xFF) {
            out.push_back(static_cast<char>(0xCC));
            putLE(out, static_cast<std::uint64_t>(v), 1);
        } else if (v <= 0xFFFF) {
            out.push_back(static_cast<char>(0xCD));
            putLE(out, static_cast<std::uint64_t>(v), 2);
        } else if (v <= 0xFFFFFFFFLL) {
            out.push_back(static_cast<char>(0xCE));
            putLE(out, static_cast<std::uint64_t>(v), 4);
        } else {
            out.push_back(static_cast<char>(0xCF));
            putLE(out, static_cast<std::uint64_t>(v), 8);
        }
        return;
    }
    if (v >= -32) {
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(v)));
    } else if (v >= -128) {
        out.push_back(static_cast<char>(0xD0));
        putLE(out, static_cast<std::uint64_t>(v), 1);
    } else if (v >= -32768) {
        out.push_back(static_cast<char>(0xD1));
        putLE(out, static_cast<std::uint64_t>(v), 2);
    } else if (v >= INT32_MIN) {
        out.push_back(static_cast<char>(0xD2));
        putLE(out, static_cast<std::uint64_t>(v), 4);
    } else {
        out.push_back(static_cast<char>(0xD3));
        putLE(out, static_cast<std::uint64_t>(v), 8);
    }
}

void writeNumber(std::string& out, float value)
{
    // Whole values up to 16 bits are shorter as integers; beyond that float 32 is as
    // short and keeps the exact bits.
    if (std::isfinite(value) && value == std::trunc(value) && value >= -32768.0f && value <= 65535.0f) {
        writeInt(out, static_cast<std::int64_t>(value));
        return;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(static_cast<char>(0xCA));
    putLE(out, bits, 4);
}

std::string_view cutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes so the cut lands on a sequence start.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void writeShortString(std::string& out, std::string_view text)
{
    std::string_view cut = cutUtf8(text, protocol::kMaxShortString);
    out.push_back(static_cast<char>(0xA0 | cut.size()));
    out.append(cut);
}

} // namespace server::wire
