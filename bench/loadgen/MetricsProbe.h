// MetricsProbe: reads one counter from a game server's GET /metrics (the
// Prometheus text format), so a load can tell how many of its messages the server
// ignored.
//
// Blocking, with a short timeout; used by burrow-loadgen once its window closed.
#pragma once

#include "protocol/Observability.h"

#include <string>
#include <string_view>

namespace loadgen {

// The value of the sample `name` in a Prometheus text, or -1 when it is absent.
long long metricValue(std::string_view text, std::string_view name);

// GET /metrics from host:port and the value of `name`; -1 when it cannot be had.
long long fetchMetric(const std::string& host, int port, std::string_view name);

inline constexpr std::string_view kIgnoredMessagesMetric = protocol::metric::kIgnoredMessages;

} // namespace loadgen
