// Health: the body of GET /health, written in one place for a lone server and a
// cluster node alike: "ok" (200) or "draining" (503), the event loops, and the
// rooms and players over all of them; in a cluster also whether Redis answers and
// the node's process id and instance. The Server fills the counts, cluster mode
// its part. Pure; any thread.
#pragma once

#include "server/transport/HttpAnswer.h"

#include <cstdint>
#include <string>

namespace server {

struct HealthReport {
    bool draining = false;
    int threads = 1;
    std::uint64_t rooms = 0, clients = 0;
    // Cluster mode's part; left empty outside a cluster (the fields are left out).
    std::string redis; // "up" or "down"
    std::string process, instance;
};

HttpAnswer healthAnswer(const HealthReport& report);

} // namespace server
