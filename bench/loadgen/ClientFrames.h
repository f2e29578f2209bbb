// ClientFrames: the WebSocket wire forms a load client needs: masked client frames
// out, unmasked server frames in (fragments joined, control frames between them).
//
// Used by burrow-loadgen's clients on its one event-loop thread; each reader belongs
// to one connection. No locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace loadgen {

enum Opcode : std::uint8_t { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

// Appends one final client frame, masked with `mask` as every client frame must be.
void appendClientFrame(std::string& out, std::uint8_t opcode, std::string_view payload, std::uint32_t mask);

// Reads the frames a server sends: feed received bytes, then take frames with next().
class ServerFrameReader {
public:
    struct Frame {
        enum class Kind { None, Message, Ping, Pong, Close, Error };
        Kind kind = Kind::None;
        std::string_view payload; // valid until the next call of next() or feed()
        const char* error = "";   // Error: what was wrong
    };

    // maxMessage: the largest message accepted, all fragments together.
    explicit ServerFrameReader(std::size_t maxMessage = 1 << 20) : maxMessage_(maxMessage) {}

    void feed(const char* data, std::size_t size);
    // The next complete message or control frame; Kind::None when more bytes are needed.
    // After an Error the reader stays failed.
    Frame next();

private:
    Frame fail(const char* why);

    std::size_t maxMessage_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::string message_; // fragments of the message in progress
    bool inMessage_ = false;
    bool failed_ = false;
};

} // namespace loadgen
