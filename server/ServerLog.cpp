#include "server/ServerLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace server {
namespace {
// Read by every event loop; set by each server at start (several may share a process).
std::atomic<bool> quietLog{false};
}

void serverLog(const char* format, ...) {
    if (quietLog.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setServerLogQuiet(bool quiet) { quietLog.store(quiet, std::memory_order_relaxed); }

} // namespace server
