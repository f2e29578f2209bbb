#include "server/Health.h"

#include <nlohmann/json.hpp>

namespace server {

HttpAnswer healthAnswer(const HealthReport& r) {
    nlohmann::ordered_json body;
    body["status"] = r.draining ? "draining" : "ok";
    if (!r.redis.empty()) {
        body["redis"] = r.redis;
        body["process"] = r.process;
        body["instance"] = r.instance;
    }
    body["threads"] = r.threads;
    body["rooms"] = r.rooms;
    body["clients"] = r.clients;
    return {r.draining ? 503 : 200, body.dump()};
}

} // namespace server
