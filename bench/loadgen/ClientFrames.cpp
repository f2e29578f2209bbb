/*
 * Writes masked WebSocket client frames and cuts a server's byte stream back into messages. In the
 * reader, feed() appends to one buffer and next() moves pos_ through it, joining fragments in
 * message_, so bytes may arrive split anywhere. Payloads are views into those two strings, and a
 * first error makes the reader refuse everything after it.
 */
#include "bench/loadgen/ClientFrames.h"

namespace loadgen {

void appendClientFrame(std::string& out, std::uint8_t opcode, std::string_view payload, std::uint32_t mask) {
    const std::size_t n = payload.size();
    out.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    // The shortest length form that fits is used: 125 takes one byte, 300 becomes 126 followed by
    // 0x01 0x2C, and 70000 becomes 127 followed by eight bytes.
    if (n < 126) {
        out.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        out.push_back(static_cast<char>(0x80 | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n & 0xFF));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF));
    }
    const unsigned char key[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                                  static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    out.append(reinterpret_cast<const char*>(key), 4);
    // The string may already hold earlier frames, so the mask is applied from where this payload
    // starts.
    const std::size_t at = out.size();
    out.append(payload);
    for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<char>(out[at + i] ^ key[i & 3]);
}

void ServerFrameReader::feed(const char* data, std::size_t size) {
    if (failed_) return;
    // Used bytes are dropped here and not in next(), whose returned views still point at them. A
    // partly used buffer is moved once over 4096 bytes and over half of it are used: 5000 of 9000
    // are erased, 5000 of 12000 stay.
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 4096 && pos_ * 2 > buffer_.size()) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(data, size);
}

ServerFrameReader::Frame ServerFrameReader::fail(const char* why) {
    failed_ = true;
    Frame f;
    f.kind = Frame::Kind::Error;
    f.error = why;
    return f;
}

ServerFrameReader::Frame ServerFrameReader::next() {
    using Kind = Frame::Kind;
    for (;;) {
        if (failed_) return fail("the stream already failed");
        const std::size_t avail = buffer_.size() - pos_;
        // Too few bytes leaves pos_ where it is, so the same frame is read from its start after
        // the next feed().
        if (avail < 2) return {};
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
        const bool fin = p[0] & 0x80;
        const std::uint8_t op = p[0] & 0x0F;
        if (p[0] & 0x70) return fail("reserved bits set");
        if (p[1] & 0x80) return fail("a server frame must not be masked");
        std::uint64_t len = p[1] & 0x7F;
        std::size_t header = 2;
        if (len == 126) {
            if (avail < 4) return {};
            len = (static_cast<std::uint64_t>(p[2]) << 8) | p[3];
            header = 4;
        } else if (len == 127) {
            if (avail < 10) return {};
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
            header = 10;
        }
        const bool control = op >= 0x8;
        if (control && (!fin || len > 125)) return fail("a control frame must be final and at most 125 bytes");
        // Tested on the announced length, so an oversized frame fails before its payload is
        // awaited.
        if (len > maxMessage_ || (!control && inMessage_ && message_.size() + len > maxMessage_))
            return fail("a message over the size limit");
        if (avail < header + len) return {};
        std::string_view payload(buffer_.data() + pos_ + header, static_cast<std::size_t>(len));
        pos_ += header + static_cast<std::size_t>(len);
        Frame f;
        f.payload = payload;
        switch (op) {
        case kPing: f.kind = Kind::Ping; return f;
        case kPong: f.kind = Kind::Pong; return f;
        case kClose: f.kind = Kind::Close; return f;
        case kText:
        case kBinary:
            if (inMessage_) return fail("a new message inside a fragmented one");
            if (fin) {
                f.kind = Kind::Message;
                return f;
            }
            inMessage_ = true;
            // Copied, because feed() may move or drop the buffer before the next fragment comes.
            message_.assign(payload);
            continue;
        case kContinuation:
            if (!inMessage_) return fail("a continuation with no message");
            message_.append(payload);
            if (!fin) continue;
            inMessage_ = false;
            f.kind = Kind::Message;
            // A joined message is a view of message_, while a single-frame one points straight
            // into buffer_ without a copy.
            f.payload = message_;
            return f;
        default: return fail("an unknown opcode");
        }
    }
}

} // namespace loadgen
