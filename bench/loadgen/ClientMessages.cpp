#include "bench/loadgen/ClientMessages.h"

#include <cstdint>
#include <cstring>

namespace loadgen {

namespace {

void appendFloat(std::string& s, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void appendKey(std::string& s, std::string_view key) {
    s.push_back(static_cast<char>(0xA0 | key.size()));
    s.append(key);
}

} // namespace

std::string startGameMessage() {
    static constexpr char kBytes[] = "\x92\x0d\x81\xaastart_game\xca\x3f\x80\x00\x00";
    return std::string(kBytes, sizeof kBytes - 1);
}

std::string nameMessage(std::string_view name) {
    std::string s = "\x92\x0d\x81";
    appendKey(s, "name");
    appendKey(s, name.substr(0, 31));
    return s;
}

std::string moveMessage(std::string_view token, float dx, float dy) {
    std::string s = "\x92\x0d\x83";
    appendKey(s, "name");
    appendKey(s, token.substr(0, 31));
    appendKey(s, "x");
    appendFloat(s, dx);
    appendKey(s, "y");
    appendFloat(s, dy);
    return s;
}

std::string playAgainMessage() {
    static constexpr char kBytes[] = "\x92\x0d\x81\xaaplay_again\xca\x3f\x80\x00\x00";
    return std::string(kBytes, sizeof kBytes - 1);
}

std::string leaveMessage() { return std::string("\x91\x0c", 2); }

} // namespace loadgen
