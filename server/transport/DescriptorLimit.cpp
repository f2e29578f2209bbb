#include "server/transport/DescriptorLimit.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace server {

int raiseDescriptorLimit()
{
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0)
        return 1024;
    if (r.rlim_cur < r.rlim_max) {
        rlimit want = r;
        want.rlim_cur = r.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(r.rlim_cur, 1 << 20) : r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &want) == 0)
            r = want;
    }
    return static_cast<int>(std::min<rlim_t>(r.rlim_cur, 1 << 24));
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace server
