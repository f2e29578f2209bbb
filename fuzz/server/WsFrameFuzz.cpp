// Feeds arbitrary bytes, in chunks whose size the first byte picks, to the client
// frame parser: it may refuse them but never crash, read out of bounds, hand out a
// message over the limit, or hold more than a frame's worth of bytes.
#include "server/transport/WsFrame.h"
#include "server/transport/WsFrameParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace server::ws;
    using Kind = FrameParser::Event::Kind;
    if (size == 0) return 0;
    constexpr std::size_t kMax = 512;
    const std::size_t chunk = 1 + data[0] % 64;
    FrameParser p(kMax);
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        p.feed(reinterpret_cast<const char*>(data + at), n);
        for (auto e = p.next(); e.kind != Kind::None; e = p.next()) {
            if (e.kind == Kind::Message && e.payload.size() > kMax) std::abort();
            if ((e.kind == Kind::Ping || e.kind == Kind::Pong) && e.payload.size() > kMaxControlPayload) std::abort();
            if (e.kind == Kind::Message && e.text && !validUtf8(e.payload)) std::abort();
            if (e.kind == Kind::Error) break;
        }
        // Unread bytes never exceed one frame's header and payload plus one chunk.
        if (p.buffered() > kMax + 14 + 4096 + chunk) std::abort();
    }
    return 0;
}
