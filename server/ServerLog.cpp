#include "server/ServerLog.h"

#include <cstdarg>
#include <cstdio>

namespace server {
namespace {
bool quietLog = false;
}

void serverLog(const char* format, ...) {
    if (quietLog) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void setServerLogQuiet(bool quiet) { quietLog = quiet; }

} // namespace server
