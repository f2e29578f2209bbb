// Feeds arbitrary bytes, in chunks whose size the first byte picks, to the frame
// reader of either side (the first byte's bit 6 picks it: clear for the server's
// reader of client frames, set for a client's reader of server frames): it may refuse them but never
// crash, read out of bounds, hand out a message over the limit, or hold more than a
// frame's worth of bytes.
#include "protocol/Limits.h"
#include "protocol/WsFrames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <protocol::ws::Side S>
void readAll(const std::uint8_t* data, std::size_t size, std::size_t chunk)
{
    using namespace protocol::ws;
    using Kind = typename FrameReader<S>::Event::Kind;
    constexpr std::size_t kMax = 512;
    FrameReader<S> r(kMax);
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = std::min(chunk, size - at);
        r.feed(reinterpret_cast<const char*>(data + at), n);
        for (auto e = r.next(); e.kind != Kind::None; e = r.next()) {
            if (e.kind == Kind::Message && e.payload.size() > kMax)
                std::abort();
            if ((e.kind == Kind::Ping || e.kind == Kind::Pong) && e.payload.size() > protocol::kMaxControlPayload)
                std::abort();
            if (e.kind == Kind::Message && e.text && !validUtf8(e.payload))
                std::abort();
            if (e.kind == Kind::Error)
                break;
        }
        // Unread bytes never exceed one frame's header and payload plus one chunk.
        if (r.buffered() > kMax + 14 + 4096 + chunk)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    if (data[0] & 0x40)
        readAll<protocol::ws::Side::Client>(data + 1, size - 1, chunk);
    else
        readAll<protocol::ws::Side::Server>(data + 1, size - 1, chunk);
    return 0;
}
