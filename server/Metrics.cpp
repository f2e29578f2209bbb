#include "server/Metrics.h"

#include "server/PrometheusText.h"

namespace server {

void Metrics::writeTo(PrometheusText& o) const {
    o.metric("burrow_rooms", "gauge", "Rooms open.", rooms);
    o.metric("burrow_clients", "gauge", "Players connected to a room.", clients);
    o.metric("burrow_messages_in_total", "counter", "WebSocket messages received.", messagesIn);
    o.metric("burrow_messages_out_total", "counter", "WebSocket frames sent.", messagesOut);
    o.metric("burrow_bytes_in_total", "counter", "WebSocket payload bytes received.", bytesIn);
    o.metric("burrow_bytes_out_total", "counter", "WebSocket payload bytes sent.", bytesOut);
    o.metric("burrow_messages_rejected_total", "counter", "Client messages ignored as malformed or over the rate.",
             messagesRejected);
    o.metric("burrow_ignored_messages_total", "counter",
             "Client messages read and not acted on (unreadable, over the rate, or for no room).", messagesIgnored);
    o.metric("burrow_matchmake_requests_total", "counter", "Matchmaking requests.", matchmakeRequests);
    o.metric("burrow_matchmake_failures_total", "counter", "Matchmaking requests answered with an error.",
             matchmakeFailures);
    o.metric("burrow_patch_encode_seconds_total", "counter", "Time spent encoding state patches.", patchEncodeSeconds);
    o.metric("burrow_patches_encoded_total", "counter", "State patches encoded.", patchesEncoded);
    o.metric("burrow_tick_seconds_total", "counter", "Time spent ticking rooms.", tickSeconds);
    o.metric("burrow_ticks_total", "counter", "Room ticks run (one per room per patch period).", ticks);
    o.metric("burrow_connections_refused_total", "counter", "Connections refused over the total or per-address cap.",
             connectionsRefused);
    o.metric("burrow_tick_last_seconds", "gauge", "Duration of the last timer pass over the rooms due.",
             lastTickSeconds);
    o.family("burrow_tick_duration_seconds", "histogram", "Duration of one timer pass over the rooms due.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kTickBuckets.size(); ++i) {
        cumulative += tickBuckets[i];
        std::ostringstream le;
        le << "{le=\"" << kTickBuckets[i] << "\"}";
        o.sample("burrow_tick_duration_seconds_bucket", le.str(), cumulative);
    }
    cumulative += tickBuckets.back();
    o.sample("burrow_tick_duration_seconds_bucket", "{le=\"+Inf\"}", cumulative);
    o.sample("burrow_tick_duration_seconds_sum", {}, tickSeconds);
    o.sample("burrow_tick_duration_seconds_count", {}, cumulative);
}

std::string Metrics::prometheusText() const {
    PrometheusText o;
    writeTo(o);
    return o.str();
}

} // namespace server
