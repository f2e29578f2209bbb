#include "server/cluster/ProcessMetrics.h"

#include "server/PrometheusText.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef BURROW_BUILD_VERSION
#define BURROW_BUILD_VERSION "unknown"
#endif

namespace server::cluster {

namespace {

// The fields of /proc/self/stat after the command name (which may hold spaces).
std::vector<std::string> statFields()
{
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(close + 2));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields; // fields[0] is the state (field 3 of the file)
}

double bootTime()
{
    std::ifstream in("/proc/stat");
    for (std::string key; in >> key;) {
        if (key == "btime") {
            double t = 0;
            in >> t;
            return t;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

} // namespace

void writeProcessMetrics(PrometheusText& o)
{
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto f = statFields();
    // utime, stime: fields 14 and 15 of the file; starttime: 22; rss (pages): 24.
    if (f.size() > 21 && tick > 0) {
        o.metric("process_cpu_seconds_total", "counter", "User and system CPU time spent, in seconds.",
                 (std::stod(f[11]) + std::stod(f[12])) / tick);
        o.metric("process_start_time_seconds", "gauge", "Start time of the process since the epoch, in seconds.",
                 static_cast<long long>(bootTime() + std::stod(f[19]) / tick));
        o.metric("process_resident_memory_bytes", "gauge", "Resident memory size, in bytes.",
                 std::stoll(f[21]) * ::sysconf(_SC_PAGESIZE));
    }
    std::error_code ec;
    std::size_t fds = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++fds;
    o.metric("process_open_fds", "gauge", "Open file descriptors.", fds);
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0)
        o.metric("process_max_fds", "gauge", "The limit of open file descriptors.",
                 static_cast<unsigned long long>(lim.rlim_cur));
    o.family("burrow_build_info", "gauge", "The build this server runs (always 1).")
        .sample("burrow_build_info",
                std::string("{version=\"") + BURROW_BUILD_VERSION + "\",compiler=\"" + __VERSION__ + "\"}", 1);
}

} // namespace server::cluster
