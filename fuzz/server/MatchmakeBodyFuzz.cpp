// Feeds arbitrary request bodies (and the room name they are posted to) to the
// matchmaker: every answer must be a JSON object, and nothing may crash.
#include "fuzz/server/FuzzMaps.h"
#include "server/ServerLog.h"
#include "server/matchmaking/Matchmaker.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace server;
    setServerLogQuiet(true);
    std::string body(reinterpret_cast<const char*>(data), size);
    parseMatchmakeBody(body);

    NullHost host;
    Metrics metrics;
    Matchmaker mm(fuzzMaps(), RoomSettings{}, host, metrics, "proc");
    static const char* paths[] = {"/matchmake/create/state_handler",
                                  "/matchmake/joinOrCreate/state_handler",
                                  "/matchmake/joinById/ABCDEF",
                                  "/matchmake/joinById/%41%4",
                                  "/matchmake/x/y",
                                  "/matchmake/create/%FF"};
    // The first byte picks the path; a room exists so joins can find one.
    HttpAnswer created = mm.handle("POST", paths[0], "{}", "1.1.1.1", 0);
    auto id = nlohmann::json::parse(created.body)["room"]["roomId"].get<std::string>();
    std::string target = size && data[0] % 2 ? "/matchmake/joinById/" + id : paths[size ? (data[0] / 2) % 6 : 0];
    HttpAnswer a = mm.handle("POST", target, body, "2.2.2.2", 1);
    auto doc = nlohmann::json::parse(a.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        std::abort();
    if (a.status != 200 && !(doc.contains("code") && doc.contains("error")))
        std::abort();
    return 0;
}
