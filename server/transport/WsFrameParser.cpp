#include "server/transport/WsFrameParser.h"

#include "server/transport/WsFrame.h"

namespace server::ws {
namespace {

bool validCloseCode(std::uint16_t c) {
    return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1014) || (c >= 3000 && c <= 4999);
}

void unmask(char* out, const char* in, std::size_t n, const unsigned char key[4]) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(in[i] ^ static_cast<char>(key[i & 3]));
}

} // namespace

void FrameParser::feed(const char* data, std::size_t size) {
    if (failed_ || size == 0) return;
    // Drop what was already read before appending, so the buffer stays near one frame.
    if (pos_ > 0 && (pos_ == buffer_.size() || pos_ > 4096)) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(data, size);
}

FrameParser::Event FrameParser::fail(std::uint16_t code, const char* why) {
    failed_ = true;
    buffer_.clear();
    pos_ = 0;
    message_.clear();
    Event e;
    e.kind = Event::Kind::Error;
    e.code = code;
    e.error = why;
    return e;
}

FrameParser::Event FrameParser::next() {
    if (failed_) return {};
    const std::size_t avail = buffer_.size() - pos_;
    if (avail < 2) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
    const bool fin = (p[0] & 0x80) != 0;
    const std::uint8_t opcode = p[0] & 0x0F;
    if (p[0] & 0x70) return fail(kCloseProtocolError, "reserved bits set (no extension was agreed)");
    const bool control = (opcode & 0x08) != 0;
    if (opcode != kContinuation && opcode != kText && opcode != kBinary && opcode != kClose && opcode != kPing &&
        opcode != kPong)
        return fail(kCloseProtocolError, "unknown opcode");
    if (!(p[1] & 0x80)) return fail(kCloseProtocolError, "client frame not masked");
    std::uint64_t len = p[1] & 0x7F;
    std::size_t header = 2;
    if (len == 126) {
        if (avail < 4) return {};
        len = (std::uint64_t{p[2]} << 8) | p[3];
        header = 4;
        if (len < 126) return fail(kCloseProtocolError, "length not in its shortest form");
    } else if (len == 127) {
        if (avail < 10) return {};
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        header = 10;
        if (len >> 63) return fail(kCloseProtocolError, "length with the top bit set");
        if (len < 65536) return fail(kCloseProtocolError, "length not in its shortest form");
    }
    if (control) {
        if (!fin) return fail(kCloseProtocolError, "fragmented control frame");
        if (len > kMaxControlPayload) return fail(kCloseProtocolError, "control frame over 125 bytes");
    } else {
        if (opcode == kContinuation && !inMessage_) return fail(kCloseProtocolError, "continuation without a message");
        if (opcode != kContinuation && inMessage_) return fail(kCloseProtocolError, "new message inside a fragmented one");
        // Refuse at the header: an oversize message is never buffered.
        const std::size_t sofar = opcode == kContinuation ? message_.size() : 0;
        if (len > maxMessage_ || sofar + len > maxMessage_) return fail(kCloseTooBig, "message over the size limit");
    }
    if (avail < header + 4 + len) return {};
    unsigned char key[4] = {p[header], p[header + 1], p[header + 2], p[header + 3]};
    const char* body = buffer_.data() + pos_ + header + 4;
    const std::size_t n = static_cast<std::size_t>(len);
    Event e;
    e.wireBytes = header + 4 + n;
    pos_ += e.wireBytes;

    if (control) {
        control_.resize(n);
        unmask(control_.data(), body, n, key);
        if (opcode == kPing) {
            e.kind = Event::Kind::Ping;
            e.payload = control_;
        } else if (opcode == kPong) {
            e.kind = Event::Kind::Pong;
            e.payload = control_;
        } else {
            e.kind = Event::Kind::Close;
            if (n == 0) {
                e.code = kCloseNoStatus;
            } else if (n == 1) {
                return fail(kCloseProtocolError, "close frame with a one-byte code");
            } else {
                e.code = static_cast<std::uint16_t>((static_cast<unsigned char>(control_[0]) << 8) |
                                                    static_cast<unsigned char>(control_[1]));
                if (!validCloseCode(e.code)) return fail(kCloseProtocolError, "invalid close code");
                e.payload = std::string_view(control_).substr(2);
                if (!validUtf8(e.payload)) return fail(kCloseInvalidData, "close reason is not UTF-8");
            }
        }
        return e;
    }

    if (opcode != kContinuation) {
        inMessage_ = true;
        messageText_ = opcode == kText;
        message_.clear();
    }
    const std::size_t at = message_.size();
    message_.resize(at + n);
    unmask(message_.data() + at, body, n, key);
    // The mask restarts with each frame.
    if (!fin) {
        e.kind = Event::Kind::Fragment;
        return e;
    }
    inMessage_ = false;
    if (messageText_ && !validUtf8(message_)) return fail(kCloseInvalidData, "text message is not UTF-8");
    e.kind = Event::Kind::Message;
    e.text = messageText_;
    e.payload = message_;
    return e;
}

} // namespace server::ws
