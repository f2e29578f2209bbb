#include "protocol/WsFrames.h"

namespace protocol::ws {
namespace {

void unmask(char* out, const char* in, std::size_t n, const unsigned char key[4])
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(in[i] ^ static_cast<char>(key[i & 3]));
}

} // namespace

std::string closePayload(std::uint16_t code, std::string_view reason)
{
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    const std::size_t max = kMaxControlPayload - 2;
    if (reason.size() > max) {
        std::size_t end = max;
        while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80)
            --end;
        reason = reason.substr(0, end);
    }
    payload.append(reason);
    return payload;
}

bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07;
        else
            return false;
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

template <Side S>
void FrameReader<S>::feed(const char* data, std::size_t size)
{
    if (failed_ || size == 0)
        return;
    // Drop what was already read before appending, so the buffer stays near one frame.
    if (pos_ > 0 && (pos_ == buffer_.size() || pos_ > 4096)) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(data, size);
}

template <Side S>
typename FrameReader<S>::Event FrameReader<S>::fail(std::uint16_t code, const char* why)
{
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

template <Side S>
typename FrameReader<S>::Event FrameReader<S>::next()
{
    // The peer's frames are masked exactly when the peer is a client.
    constexpr bool kPeerMasks = S == Side::Server;
    if (failed_)
        return {};
    const std::size_t avail = buffer_.size() - pos_;
    if (avail < 2)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + pos_);
    const bool fin = (p[0] & 0x80) != 0;
    const std::uint8_t opcode = p[0] & 0x0F;
    if (p[0] & 0x70)
        return fail(CLOSE_PROTOCOL_ERROR, "reserved bits set (no extension was agreed)");
    const bool control = (opcode & 0x08) != 0;
    if (opcode != kContinuation && opcode != kText && opcode != kBinary && opcode != kClose && opcode != kPing &&
        opcode != kPong)
        return fail(CLOSE_PROTOCOL_ERROR, "unknown opcode");
    const bool masked = (p[1] & 0x80) != 0;
    if (kPeerMasks && !masked)
        return fail(CLOSE_PROTOCOL_ERROR, "client frame not masked");
    if (!kPeerMasks && masked)
        return fail(CLOSE_PROTOCOL_ERROR, "server frame masked");
    std::uint64_t len = p[1] & 0x7F;
    std::size_t header = 2;
    if (len == 126) {
        if (avail < 4)
            return {};
        len = (std::uint64_t{p[2]} << 8) | p[3];
        header = 4;
        if (len < 126)
            return fail(CLOSE_PROTOCOL_ERROR, "length not in its shortest form");
    } else if (len == 127) {
        if (avail < 10)
            return {};
        len = 0;
        for (int i = 0; i < 8; ++i)
            len = (len << 8) | p[2 + i];
        header = 10;
        if (len >> 63)
            return fail(CLOSE_PROTOCOL_ERROR, "length with the top bit set");
        if (len < 65536)
            return fail(CLOSE_PROTOCOL_ERROR, "length not in its shortest form");
    }
    if (control) {
        if (!fin)
            return fail(CLOSE_PROTOCOL_ERROR, "fragmented control frame");
        if (len > kMaxControlPayload)
            return fail(CLOSE_PROTOCOL_ERROR, "control frame over 125 bytes");
    } else {
        if (opcode == kContinuation && !inMessage_)
            return fail(CLOSE_PROTOCOL_ERROR, "continuation without a message");
        if (opcode != kContinuation && inMessage_)
            return fail(CLOSE_PROTOCOL_ERROR, "new message inside a fragmented one");
        // Refuse at the header: an oversize message is never buffered.
        const std::size_t sofar = opcode == kContinuation ? message_.size() : 0;
        if (len > maxMessage_ || sofar + len > maxMessage_)
            return fail(CLOSE_TOO_BIG, "message over the size limit");
    }
    const std::size_t keyBytes = kPeerMasks ? 4 : 0;
    if (avail < header + keyBytes + len)
        return {};
    unsigned char key[4] = {0, 0, 0, 0};
    if constexpr (kPeerMasks) {
        for (int i = 0; i < 4; ++i)
            key[i] = p[header + i];
    }
    const char* body = buffer_.data() + pos_ + header + keyBytes;
    const std::size_t n = static_cast<std::size_t>(len);
    Event e;
    e.wireBytes = header + keyBytes + n;
    pos_ += e.wireBytes;

    if (control) {
        // An unmasked payload is read where it lies; a masked one is unmasked aside.
        std::string_view payload(body, n);
        if constexpr (kPeerMasks) {
            control_.resize(n);
            unmask(control_.data(), body, n, key);
            payload = control_;
        }
        if (opcode == kPing) {
            e.kind = Event::Kind::Ping;
            e.payload = payload;
        } else if (opcode == kPong) {
            e.kind = Event::Kind::Pong;
            e.payload = payload;
        } else {
            e.kind = Event::Kind::Close;
            if (n == 0) {
                e.code = CLOSE_NO_STATUS;
            } else if (n == 1) {
                return fail(CLOSE_PROTOCOL_ERROR, "close frame with a one-byte code");
            } else {
                e.code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                    static_cast<unsigned char>(payload[1]));
                if (!validCloseCode(e.code))
                    return fail(CLOSE_PROTOCOL_ERROR, "invalid close code");
                e.payload = payload.substr(2);
                if (!validUtf8(e.payload))
                    return fail(CLOSE_INVALID_DATA, "close reason is not UTF-8");
            }
        }
        return e;
    }

    if (opcode != kContinuation) {
        messageText_ = opcode == kText;
        // A whole message in one unmasked frame is read where it lies, without a copy.
        if (!kPeerMasks && fin) {
            if (messageText_ && !validUtf8(std::string_view(body, n)))
                return fail(CLOSE_INVALID_DATA, "text message is not UTF-8");
            e.kind = Event::Kind::Message;
            e.text = messageText_;
            e.payload = std::string_view(body, n);
            return e;
        }
        inMessage_ = true;
        message_.clear();
    }
    const std::size_t at = message_.size();
    message_.resize(at + n);
    if constexpr (kPeerMasks) {
        unmask(message_.data() + at, body, n, key); // the mask restarts with each frame
    } else {
        message_.replace(at, n, body, n);
    }
    if (!fin) {
        e.kind = Event::Kind::Fragment;
        return e;
    }
    inMessage_ = false;
    if (messageText_ && !validUtf8(message_))
        return fail(CLOSE_INVALID_DATA, "text message is not UTF-8");
    e.kind = Event::Kind::Message;
    e.text = messageText_;
    e.payload = message_;
    return e;
}

template class FrameReader<Side::Server>;
template class FrameReader<Side::Client>;

} // namespace protocol::ws
