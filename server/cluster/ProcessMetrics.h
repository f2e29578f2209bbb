// ProcessMetrics: the process's own figures in the Prometheus text format, under
// the names Prometheus's clients use (process_resident_memory_bytes,
// process_open_fds, process_max_fds, process_cpu_seconds_total,
// process_start_time_seconds), and burrow_build_info naming the build.
//
// Used by the cluster node's /metrics. Reads /proc/self; any thread.
#pragma once

namespace server {
class PrometheusText;
}

namespace server::cluster {

void writeProcessMetrics(PrometheusText& out);

} // namespace server::cluster
