// WsFrameParser: reads the frames a client sends on a room socket after the
// handshake: masking (required), fragmented messages, control frames and the size
// limits. Bytes go in as they arrive from the socket; each complete frame comes out
// as one event, so every frame, control and continuation frames included, can be
// counted against the socket's budget.
//
// Used by the room connections and the fuzz target. One parser per socket; not
// thread-safe. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server::ws {

class FrameParser {
public:
    struct Event {
        enum class Kind {
            None,     // no complete frame buffered
            Fragment, // a data frame that is not the last of its message (or an empty-so-far continuation)
            Message,  // the last frame of a message: `payload` is the whole message
            Ping,
            Pong,
            Close,    // `code` (1005 when the frame had none) and `payload` the reason
            Error,    // the stream is broken: close with `code`; the parser stays failed
        };
        Kind kind = Kind::None;
        bool text = false;          // Message: a text message (checked to be UTF-8)
        std::uint16_t code = 0;     // Close, Error
        std::string_view payload;   // valid until the next call of next() or feed()
        const char* error = "";     // Error: what was wrong, for the log
        std::size_t wireBytes = 0;  // the frame's size on the wire, header included
    };

    // maxMessage: the largest message, all fragments together.
    explicit FrameParser(std::size_t maxMessage) : maxMessage_(maxMessage) {}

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
    std::string buffer_;   // received bytes; frames are read from pos_
    std::size_t pos_ = 0;
    std::string message_;  // the fragments of the message in progress
    bool inMessage_ = false;
    bool messageText_ = false;
    std::string control_;  // the unmasked payload of the last control frame
    bool failed_ = false;
};

} // namespace server::ws
