// Log: the engine's printf-style diagnostic log.
//
// Used by every subsystem for formatted diagnostics ("Connecting...%s %s", "Moving X:%f").
// Lines go to standard error by default, one per call, flushed; tests and tools can
// redirect them with setLogSink. Any thread may log; the sink is called under a lock.
#pragma once

#include <functional>
#include <string>

namespace engine {

// Writes one formatted line (a newline is added).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces where log lines go; an empty function restores standard error.
void setLogSink(std::function<void(const std::string& line)> sink);

} // namespace engine
