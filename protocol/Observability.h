// Observability: what the server answers to the ones who watch it: the paths, the
// members of the health answers and the names of the Prometheus metrics that
// dashboards, alert rules, load tools and tests read.
//
// Used by the server's router and its metrics, the cluster node's health answers,
// the load generator's metrics probe and the tests. Constants only; any thread.
#pragma once

#include <string_view>

namespace protocol {

namespace path {
inline constexpr const char* kHealth = "/health";   // {"status", "threads", "rooms", "clients", ...}
inline constexpr const char* kMetrics = "/metrics"; // Prometheus text
inline constexpr const char* kLivez = "/livez";     // cluster: the loop runs
inline constexpr const char* kReadyz = "/readyz";   // cluster: ready for new players
inline constexpr const char* kCluster = "/cluster"; // cluster: the nodes and joinable rooms
} // namespace path

// Members of /health (and /livez, /readyz).
namespace health {
inline constexpr const char* kStatus = "status"; // "ok" or "draining" (/livez "alive", /readyz "ready")
inline constexpr const char* kThreads = "threads";
inline constexpr const char* kRooms = "rooms";
inline constexpr const char* kClients = "clients";
inline constexpr const char* kRedis = "redis"; // cluster: "up" or "down"
inline constexpr const char* kProcess = "process";
inline constexpr const char* kInstance = "instance";
inline constexpr const char* kReasons = "reasons"; // /readyz while not ready
inline constexpr const char* kOk = "ok";
inline constexpr const char* kDraining = "draining";
} // namespace health

// Metric names.
namespace metric {
inline constexpr const char* kRooms = "burrow_rooms";
inline constexpr const char* kClients = "burrow_clients";
inline constexpr const char* kMessagesIn = "burrow_messages_in_total";
inline constexpr const char* kMessagesOut = "burrow_messages_out_total";
inline constexpr const char* kBytesIn = "burrow_bytes_in_total";
inline constexpr const char* kBytesOut = "burrow_bytes_out_total";
inline constexpr const char* kMessagesRejected = "burrow_messages_rejected_total";
// Every client message read and not acted on: a load tool checks it to know that
// all of its messages reached the rules.
inline constexpr const char* kIgnoredMessages = "burrow_ignored_messages_total";
inline constexpr const char* kMatchmakeRequests = "burrow_matchmake_requests_total";
inline constexpr const char* kMatchmakeFailures = "burrow_matchmake_failures_total";
inline constexpr const char* kPatchEncodeSeconds = "burrow_patch_encode_seconds_total";
inline constexpr const char* kPatchesEncoded = "burrow_patches_encoded_total";
inline constexpr const char* kTickSeconds = "burrow_tick_seconds_total";
inline constexpr const char* kTicks = "burrow_ticks_total";
inline constexpr const char* kConnectionsRefused = "burrow_connections_refused_total";
inline constexpr const char* kTickLast = "burrow_tick_last_seconds";
inline constexpr const char* kTickDuration = "burrow_tick_duration_seconds"; // a histogram
// Cluster mode.
inline constexpr const char* kRedisUp = "burrow_redis_up";
inline constexpr const char* kRedisErrors = "burrow_redis_errors_total";
inline constexpr const char* kClusterForwards = "burrow_cluster_forwards_total";
inline constexpr const char* kClusterLeaseLost = "burrow_cluster_lease_lost_total";
inline constexpr const char* kClusterAuthRefusals = "burrow_cluster_auth_refusals_total";
inline constexpr const char* kClusterRegistered = "burrow_cluster_registered";
inline constexpr const char* kDraining = "burrow_draining";
inline constexpr const char* kClusterTlsRefused = "burrow_cluster_tls_refused_total";
inline constexpr const char* kClusterPeersUnreachable = "burrow_cluster_peers_unreachable";
inline constexpr const char* kClusterCutOff = "burrow_cluster_cut_off";
inline constexpr const char* kMatchmakeDuration = "burrow_matchmake_duration_seconds";            // a histogram
inline constexpr const char* kClusterForwardDuration = "burrow_cluster_forward_duration_seconds"; // a histogram
inline constexpr const char* kRefusals = "burrow_refusals_total"; // by the answer's code
} // namespace metric

} // namespace protocol
