/*
 * Keeps one process-wide sink in a function-local static, built on first use, so even a write
 * during static initialization finds it.
 */
#include "net/ProtocolLog.h"

#include <cstdio>

namespace {
ProtocolLog::Sink& sink()
{
    static ProtocolLog::Sink s;
    return s;
}
} // namespace

void ProtocolLog::write(const std::string& line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ProtocolLog::setSink(Sink s) { sink() = std::move(s); }
