// Log: the one diagnostic log of the whole tree (client, engine, server, tools).
//
// Every line has a level; lines below the threshold (Info unless BURROW_LOG_LEVEL
// says debug, info, warning, error or off) are dropped before they are formatted,
// so a per-move or per-patch line at Debug costs one atomic load. A line is
// formatted on the calling thread (printf-style, then the formatter: the bare text
// by default; the server installs its time, level and node prefix), then handed
// to a writer thread through a bounded queue: a full queue drops the line and
// counts it instead of making a game loop or an event loop wait, and the writer
// reports what was dropped in a line of its own. Each line reaches the output
// (standard output unless setLogOutput says otherwise) whole, in one write(2), so
// lines of several threads never splice. In the browser, which has no threads,
// the line is written at once.
//
// Any thread. Tests and tools may replace the output with a sink, which is called
// synchronously (under a lock) with each message that passes the threshold.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error, Off };

// "debug", "info", "warning", "error", "off".
const char* logLevelName(LogLevel level);
// Reads one of those names; false (and `out` unchanged) for anything else.
bool parseLogLevel(std::string_view name, LogLevel& out);

// The threshold: lines at `level` and above are written.
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logEnabled(LogLevel level);

// A formatted line at Info, Debug, Warning or Error (a newline is added).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logAt(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logV(LogLevel level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// A message as it stands (no printf formatting).
void logLine(LogLevel level, std::string_view message);

// Turns a message into the line written (it must end in a newline). An empty
// function restores the default: the message and a newline.
using LogFormatter = std::function<std::string(LogLevel level, std::string_view message)>;
void setLogFormatter(LogFormatter formatter);

// Replaces where log lines go: the sink gets each message (unformatted, without a
// newline) on the logging thread. An empty function restores the output.
void setLogSink(std::function<void(const std::string& line)> sink);

// The descriptor the writer writes to (default standard output). Tools whose own
// output is on standard output point the log at standard error.
void setLogOutput(int fd);

// Waits until every line queued so far is written, or `timeout` passed; true when
// written. For the end of a program and for tests that read the output.
bool flushLog(std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Lines dropped so far because the queue was full.
std::uint64_t logDropped();

// The most lines the queue holds (default 8192); more are dropped and counted.
void setLogQueueLimit(std::size_t lines);

} // namespace engine
