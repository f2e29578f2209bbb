// WsTestFrames: client frames as a browser or a hostile script would write them,
// for the frame reader's tests and the server's socket tests.
#pragma once

#include <cstdint>
#include <string>

namespace wstest {

// One client frame: masked unless told otherwise, with any length form.
inline std::string clientFrame(std::uint8_t opcode, const std::string& payload, bool fin = true, bool masked = true,
                               std::uint8_t extraBits = 0)
{
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | extraBits | opcode));
    const std::uint8_t m = masked ? 0x80 : 0;
    const std::size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(m | n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(m | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(m | 127));
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF));
    }
    const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (masked)
        f.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < n; ++i)
        f.push_back(masked ? static_cast<char>(payload[i] ^ static_cast<char>(key[i & 3])) : payload[i]);
    return f;
}

inline std::string closePayload(std::uint16_t code, const std::string& reason = {})
{
    std::string p;
    p.push_back(static_cast<char>(code >> 8));
    p.push_back(static_cast<char>(code & 0xFF));
    return p + reason;
}

} // namespace wstest
