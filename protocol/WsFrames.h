// WsFrames: the WebSocket frame codec both ends of a room socket use after the
// handshake, parameterised on the side that uses it. A client masks every frame it
// sends and a server never does; a reader refuses frames its peer may not send (a
// server an unmasked frame, a client a masked one), fragments of a message come out
// one by one and the whole message with the last, control frames between them.
//
// Used by the server's room connections and its patch fast path (Side::Server), the
// load generator's clients (Side::Client), the benches, tests and fuzz targets. The
// writers are plain functions; one reader per socket, not thread-safe. Pure: no I/O.
#pragma once

#include "protocol/CloseCodes.h"
#include "protocol/Limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol::ws {

enum Opcode : std::uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// The side that uses the codec: it writes that side's frames and reads its peer's.
enum class Side { Server, Client };

// Whether frames written by this side are masked.
constexpr bool masks(Side s) { return s == Side::Client; }

// Header bytes of a frame this side sends with this payload length (2, 4 or 10, and
// the 4-byte mask key of a client frame).
template <Side S>
constexpr std::size_t headerSize(std::size_t payload)
{
    return (payload < 126 ? 2 : payload < 65536 ? 4 : 10) + (masks(S) ? 4 : 0);
}

// Appends one final frame as this side sends it. A client's frame is masked with
// `mask` (a fresh value per frame); a server ignores it.
template <Side S>
void appendFrame(std::string& out, std::uint8_t opcode, std::string_view payload, std::uint32_t mask = 0)
{
    const std::size_t n = payload.size();
    const char maskBit = masks(S) ? static_cast<char>(0x80) : 0;
    out.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    if (n < 126) {
        out.push_back(static_cast<char>(maskBit | static_cast<char>(n)));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>((n >> 8) & 0xFF));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            out.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF));
    }
    if constexpr (masks(S)) {
        const unsigned char key[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                                      static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
        out.append(reinterpret_cast<const char*>(key), 4);
        const std::size_t at = out.size();
        out.append(payload);
        for (std::size_t i = 0; i < n; ++i)
            out[at + i] = static_cast<char>(out[at + i] ^ key[i & 3]);
    } else {
        out.append(payload);
    }
}

// The payload of a close frame: the code, then the reason cut at a character
// boundary to fit a control frame.
std::string closePayload(std::uint16_t code, std::string_view reason);

// A whole close frame as this side sends it.
template <Side S>
std::string closeFrame(std::uint16_t code, std::string_view reason = {}, std::uint32_t mask = 0)
{
    std::string out;
    appendFrame<S>(out, kClose, closePayload(code, reason), mask);
    return out;
}

// Whether the bytes are valid UTF-8 (text messages and close reasons must be).
bool validUtf8(std::string_view s);

// Reads the frames the peer of side S sends: bytes go in as they arrive, each
// complete frame comes out as one event, so every frame can be counted against a
// socket's budget.
template <Side S>
class FrameReader {
public:
    struct Event {
        enum class Kind {
            None,     // no complete frame buffered
            Fragment, // a data frame that is not the last of its message
            Message,  // the last frame of a message: `payload` is the whole message
            Ping,
            Pong,
            Close, // `code` (CLOSE_NO_STATUS when the frame had none) and `payload` the reason
            Error, // the stream is broken: close with `code`; the reader stays failed
        };
        Kind kind = Kind::None;
        bool text = false;         // Message: a text message (checked to be UTF-8)
        std::uint16_t code = 0;    // Close, Error
        std::string_view payload;  // valid until the next call of next() or feed()
        const char* error = "";    // Error: what was wrong, for the log
        std::size_t wireBytes = 0; // the frame's size on the wire, header included
    };

    // maxMessage: the largest message, all fragments together.
    explicit FrameReader(std::size_t maxMessage) : maxMessage_(maxMessage) {}

    // Appends received bytes. After an error they are ignored.
    void feed(const char* data, std::size_t size);
    // The next complete frame, or Kind::None when more bytes are needed.
    Event next();

    bool failed() const { return failed_; }
    // Bytes held that do not yet form a frame (bounded by the size limits).
    std::size_t buffered() const { return buffer_.size() - pos_; }

private:
    Event fail(std::uint16_t code, const char* why);

    std::size_t maxMessage_;
    std::string buffer_; // received bytes; frames are read from pos_
    std::size_t pos_ = 0;
    std::string message_; // the fragments of the message in progress
    bool inMessage_ = false;
    bool messageText_ = false;
    std::string control_; // the unmasked payload of the last control frame (server side)
    bool failed_ = false;
};

extern template class FrameReader<Side::Server>;
extern template class FrameReader<Side::Client>;

} // namespace protocol::ws
