#include "server/Health.h"

#include "protocol/Observability.h"

#include <nlohmann/json.hpp>

namespace server {

HttpAnswer healthAnswer(const HealthReport& r)
{
    nlohmann::ordered_json body;
    namespace h = protocol::health;
    body[h::kStatus] = r.draining ? h::kDraining : h::kOk;
    if (!r.redis.empty()) {
        body[h::kRedis] = r.redis;
        body[h::kProcess] = r.process;
        body[h::kInstance] = r.instance;
    }
    body[h::kThreads] = r.threads;
    body[h::kRooms] = r.rooms;
    body[h::kClients] = r.clients;
    return {r.draining ? 503 : 200, body.dump()};
}

} // namespace server
