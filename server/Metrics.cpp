#include "server/Metrics.h"

#include <sstream>

namespace server {

std::string Metrics::prometheusText() const {
    std::ostringstream o;
    auto metric = [&](const char* name, const char* type, const char* help, auto value) {
        o << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n'
          << name << ' ' << value << '\n';
    };
    metric("burrow_rooms", "gauge", "Rooms open.", rooms);
    metric("burrow_clients", "gauge", "Players connected to a room.", clients);
    metric("burrow_messages_in_total", "counter", "WebSocket messages received.", messagesIn);
    metric("burrow_messages_out_total", "counter", "WebSocket frames sent.", messagesOut);
    metric("burrow_bytes_in_total", "counter", "WebSocket payload bytes received.", bytesIn);
    metric("burrow_bytes_out_total", "counter", "WebSocket payload bytes sent.", bytesOut);
    metric("burrow_messages_rejected_total", "counter", "Client messages ignored as malformed or over the rate.",
           messagesRejected);
    metric("burrow_ignored_messages_total", "counter",
           "Client messages read and not acted on (unreadable, over the rate, or for no room).", messagesIgnored);
    metric("burrow_matchmake_requests_total", "counter", "Matchmaking requests.", matchmakeRequests);
    metric("burrow_matchmake_failures_total", "counter", "Matchmaking requests answered with an error.",
           matchmakeFailures);
    metric("burrow_patch_encode_seconds_total", "counter", "Time spent encoding state patches.", patchEncodeSeconds);
    metric("burrow_patches_encoded_total", "counter", "State patches encoded.", patchesEncoded);
    metric("burrow_tick_seconds_total", "counter", "Time spent ticking rooms.", tickSeconds);
    metric("burrow_ticks_total", "counter", "Room ticks run (one per room per patch period).", ticks);
    metric("burrow_connections_refused_total", "counter", "Connections refused over the total or per-address cap.",
           connectionsRefused);
    metric("burrow_tick_last_seconds", "gauge", "Duration of the last timer pass over the rooms due.", lastTickSeconds);
    o << "# HELP burrow_tick_duration_seconds Duration of one timer pass over the rooms due.\n"
         "# TYPE burrow_tick_duration_seconds histogram\n";
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kTickBuckets.size(); ++i) {
        cumulative += tickBuckets[i];
        o << "burrow_tick_duration_seconds_bucket{le=\"" << kTickBuckets[i] << "\"} " << cumulative << '\n';
    }
    cumulative += tickBuckets.back();
    o << "burrow_tick_duration_seconds_bucket{le=\"+Inf\"} " << cumulative << '\n'
      << "burrow_tick_duration_seconds_sum " << tickSeconds << '\n'
      << "burrow_tick_duration_seconds_count " << cumulative << '\n';
    return o.str();
}

} // namespace server
