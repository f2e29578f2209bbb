// WsFrame: the WebSocket wire forms the server uses after the handshake: opcodes,
// close codes, server frames (never masked) and the handshake's accept key.
//
// Used by the room connections, the fast path that frames each patch once for all
// of a room's players, and the tests. Plain functions with no state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace server::ws {

enum Opcode : std::uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// Close codes the server sends.
enum CloseCode : std::uint16_t {
    kCloseNormal = 1000,
    kCloseGoingAway = 1001,
    kCloseProtocolError = 1002,
    kCloseNoStatus = 1005,     // a close frame without a code (never sent)
    kCloseInvalidData = 1007,  // text that is not UTF-8
    kClosePolicy = 1008,       // over the frame or byte budget
    kCloseTooBig = 1009,       // a message over the size limit
    kCloseInternal = 1011,
};

inline constexpr std::size_t kMaxControlPayload = 125;

// Header bytes of a server frame with this payload length (2, 4 or 10).
inline std::size_t serverHeaderSize(std::size_t payload) { return payload < 126 ? 2 : payload < 65536 ? 4 : 10; }

// Appends one final, unmasked frame.
void appendServerFrame(std::string& out, std::uint8_t opcode, std::string_view payload);

// A close frame: the code, then the reason cut to fit a control frame.
std::string closeFrame(std::uint16_t code, std::string_view reason = {});

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string acceptKey(std::string_view clientKey);

// Whether the bytes are valid UTF-8 (text messages and close reasons must be).
bool validUtf8(std::string_view s);

} // namespace server::ws
