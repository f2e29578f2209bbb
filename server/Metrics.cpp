#include "server/Metrics.h"

#include "protocol/Observability.h"
#include "server/PrometheusText.h"

namespace server {

void Metrics::writeTo(PrometheusText& o) const
{
    o.metric(protocol::metric::kRooms, "gauge", "Rooms open.", rooms);
    o.metric(protocol::metric::kClients, "gauge", "Players connected to a room.", clients);
    o.metric(protocol::metric::kMessagesIn, "counter", "WebSocket messages received.", messagesIn);
    o.metric(protocol::metric::kMessagesOut, "counter", "WebSocket frames sent.", messagesOut);
    o.metric(protocol::metric::kBytesIn, "counter", "WebSocket payload bytes received.", bytesIn);
    o.metric(protocol::metric::kBytesOut, "counter", "WebSocket payload bytes sent.", bytesOut);
    o.metric(protocol::metric::kMessagesRejected, "counter", "Client messages ignored as malformed or over the rate.",
             messagesRejected);
    o.metric(protocol::metric::kIgnoredMessages, "counter",
             "Client messages read and not acted on (unreadable, over the rate, or for no room).", messagesIgnored);
    o.metric(protocol::metric::kMatchmakeRequests, "counter", "Matchmaking requests.", matchmakeRequests);
    o.metric(protocol::metric::kMatchmakeFailures, "counter", "Matchmaking requests answered with an error.",
             matchmakeFailures);
    o.metric(protocol::metric::kPatchEncodeSeconds, "counter", "Time spent encoding state patches.",
             patchEncodeSeconds);
    o.metric(protocol::metric::kPatchesEncoded, "counter", "State patches encoded.", patchesEncoded);
    o.metric(protocol::metric::kTickSeconds, "counter", "Time spent ticking rooms.", tickSeconds);
    o.metric(protocol::metric::kTicks, "counter", "Room ticks run (one per room per patch period).", ticks);
    o.metric(protocol::metric::kConnectionsRefused, "counter", "Connections refused over the total or per-address cap.",
             connectionsRefused);
    o.metric(protocol::metric::kTickLast, "gauge", "Duration of the last timer pass over the rooms due.",
             lastTickSeconds);
    o.family(protocol::metric::kTickDuration, "histogram", "Duration of one timer pass over the rooms due.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < kTickBuckets.size(); ++i) {
        cumulative += tickBuckets[i];
        std::ostringstream le;
        le << "{le=\"" << kTickBuckets[i] << "\"}";
        o.sample(std::string(protocol::metric::kTickDuration) + "_bucket", le.str(), cumulative);
    }
    cumulative += tickBuckets.back();
    o.sample(std::string(protocol::metric::kTickDuration) + "_bucket", "{le=\"+Inf\"}", cumulative);
    o.sample(std::string(protocol::metric::kTickDuration) + "_sum", {}, tickSeconds);
    o.sample(std::string(protocol::metric::kTickDuration) + "_count", {}, cumulative);
}

std::string Metrics::prometheusText() const
{
    PrometheusText o;
    writeTo(o);
    return o.str();
}

} // namespace server
