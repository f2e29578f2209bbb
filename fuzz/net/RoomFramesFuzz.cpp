// fuzz-room-frames: feeds sequences of server frames to a Room<State> with every
// listener installed. Input: a flags byte (bit 0: the room has a roomId), then frames,
// each a length byte followed by that many bytes (a short last frame takes what is left).
#include "engine/core/Log.h"
#include "net/Room.h"
#include "schema/State.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        engine::setLogLevel(engine::LogLevel::Off);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;

    Room<State> room("state_handler");
    if (data[0] & 1)
        room.roomId = "r1";
    int calls = 0;
    room.joinListener = [&] { ++calls; };
    room.leaveListener = [&] { ++calls; };
    room.errorListener = [&](std::string text) { calls += static_cast<int>(text.size() > 0); };
    room.messageListener = [&](msgpack::object o) {
        std::ostringstream s;
        s << o;
        calls += static_cast<int>(s.str().size() > 0);
    };
    room.stateChangeListener = [&](State* s) { calls += s != nullptr; };

    std::size_t at = 1;
    while (at < size) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        // Each frame in its own allocation so reads past it are caught.
        std::string frameBytes(reinterpret_cast<const char*>(data + at + 1), n);
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        std::memcpy(exact.get(), frameBytes.data(), n);
        engine::WebSocket::Frame frame;
        frame.bytes = exact.get();
        frame.length = n;
        room._onMessage(frame);
        at += 1 + n;
    }
    return 0;
}
