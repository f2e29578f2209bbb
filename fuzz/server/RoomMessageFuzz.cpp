// Feeds arbitrary frames to the room message reader and, when one reads as a
// command, to a room in play: neither may crash, leak or read out of bounds.
#include "fuzz/server/FuzzMaps.h"
#include "server/ServerLog.h"
#include "server/room/ClientMessage.h"
#include "server/room/Room.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace server;
    setServerLogQuiet(true);
    NullHost host;
    RoomSettings s;
    s.items = 2;
    s.seed = 1;
    Room room("FUZZ01", false, fuzzMaps(), s, 1, host, nullptr, 0);
    room.reserve("a", 0);
    room.reserve("b", 0);
    room.claim("a", 1, 0);
    room.claim("b", 2, 0);
    ClientCommand start;
    start.startGame = true;
    room.onCommand(1, start, 0);

    // The input may hold several frames, separated by a 0xFF 0xFE pair.
    double now = 0.05;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        bool end = i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE);
        if (!end)
            continue;
        ParseResult r = parseClientMessage(reinterpret_cast<const char*>(data + begin), i - begin);
        if (r.command)
            room.onCommand(1 + (begin & 1), *r.command, now);
        else
            room.onRejected(1, now);
        room.tick(now);
        now += 0.05;
        begin = i + 2;
        ++i;
    }
    return 0;
}
