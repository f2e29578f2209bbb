// Metrics: the server's counters and gauges, written out in the Prometheus text
// format for GET /metrics.
//
// One instance per event loop, updated by its rooms, matchmaker and sockets on that
// loop's thread; /metrics adds up the loops' published copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace server {

class PrometheusText;

// The upper bounds (seconds) of the tick duration histogram's buckets; the last
// bucket (+Inf) takes the rest. 40 ms is the alert's line for a tick's p99.
inline constexpr std::array<double, 9> kTickBuckets{0.001, 0.002, 0.005, 0.01, 0.02, 0.04, 0.08, 0.16, 0.5};

struct Metrics {
    std::uint64_t messagesIn = 0;
    std::uint64_t messagesOut = 0; // WebSocket frames sent
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t messagesRejected = 0;
    // Every client message read and not acted on: unreadable, over the rate, or for
    // no room (not seated yet, or the room closed). A load that counts none here is
    // one whose messages all reached the rules.
    std::uint64_t messagesIgnored = 0;
    std::uint64_t matchmakeRequests = 0;
    std::uint64_t matchmakeFailures = 0;
    std::uint64_t patchesEncoded = 0;
    double patchEncodeSeconds = 0; // total
    std::uint64_t ticks = 0;
    double tickSeconds = 0; // total
    double lastTickSeconds = 0;
    // Ticks by duration: tickBuckets[i] counts those up to kTickBuckets[i] (and
    // over every bound, the last); written cumulative, as Prometheus wants.
    std::array<std::uint64_t, kTickBuckets.size() + 1> tickBuckets{};
    void observeTick(double seconds)
    {
        std::size_t i = 0;
        while (i < kTickBuckets.size() && seconds > kTickBuckets[i])
            ++i;
        ++tickBuckets[i];
    }
    std::uint64_t connectionsRefused = 0; // over the connection caps
    std::uint64_t rooms = 0;              // gauges, set by the matchmaker
    std::uint64_t clients = 0;

    // The metrics in the Prometheus text format (PrometheusText.h).
    void writeTo(PrometheusText& out) const;
    std::string prometheusText() const;

    // Adds another event loop's numbers (a new field must be added here too).
    Metrics& operator+=(const Metrics& o)
    {
        messagesIn += o.messagesIn;
        messagesOut += o.messagesOut;
        bytesIn += o.bytesIn;
        bytesOut += o.bytesOut;
        messagesRejected += o.messagesRejected;
        messagesIgnored += o.messagesIgnored;
        matchmakeRequests += o.matchmakeRequests;
        matchmakeFailures += o.matchmakeFailures;
        patchesEncoded += o.patchesEncoded;
        patchEncodeSeconds += o.patchEncodeSeconds;
        ticks += o.ticks;
        tickSeconds += o.tickSeconds;
        lastTickSeconds = lastTickSeconds > o.lastTickSeconds ? lastTickSeconds : o.lastTickSeconds;
        for (std::size_t i = 0; i < tickBuckets.size(); ++i)
            tickBuckets[i] += o.tickBuckets[i];
        connectionsRefused += o.connectionsRefused;
        rooms += o.rooms;
        clients += o.clients;
        return *this;
    }
};

} // namespace server
