#include "engine/core/Log.h"

#include "engine/core/LogWriter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace engine {
namespace {

LogLevel levelFromEnvironment()
{
    LogLevel level = LogLevel::Info;
    if (const char* name = std::getenv("BURROW_LOG_LEVEL"))
        parseLogLevel(name, level);
    return level;
}

std::atomic<int>& threshold()
{
    static std::atomic<int> t{static_cast<int>(levelFromEnvironment())};
    return t;
}

using Sink = std::function<void(const std::string&)>;

// The formatter and the sink change rarely (at start, around a test) and are read
// per line: each is a shared pointer swapped under the lock, so a line formats
// outside the lock with the one it picked up.
struct Config {
    std::mutex mutex;
    std::shared_ptr<const LogFormatter> formatter;
    std::shared_ptr<const Sink> sink;
    std::mutex sinkCall; // one sink call at a time, as the sinks are not thread-safe
};

Config& config()
{
    static Config* c = new Config; // never destroyed: statics may log as they go away
    return *c;
}

void emit(LogLevel level, std::string_view message)
{
    Config& c = config();
    std::shared_ptr<const LogFormatter> formatter;
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        formatter = c.formatter;
        sink = c.sink;
    }
    if (sink) {
        const std::string line(message);
        std::lock_guard<std::mutex> lock(c.sinkCall);
        (*sink)(line);
        return;
    }
    std::string line;
    if (formatter) {
        line = (*formatter)(level, message);
    } else {
        line.reserve(message.size() + 1);
        line.append(message);
        line += '\n';
    }
#ifdef __EMSCRIPTEN__
    logwriter::writeNow(line); // no threads in the browser; the console takes it at once
#else
    logwriter::push(std::move(line));
#endif
}

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    case LogLevel::Off:
        return "off";
    }
    return "info";
}

bool parseLogLevel(std::string_view name, LogLevel& out)
{
    for (LogLevel l : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error, LogLevel::Off}) {
        if (name == logLevelName(l)) {
            out = l;
            return true;
        }
    }
    return false;
}

void setLogLevel(LogLevel level) { threshold().store(static_cast<int>(level), std::memory_order_relaxed); }
LogLevel logLevel() { return static_cast<LogLevel>(threshold().load(std::memory_order_relaxed)); }
bool logEnabled(LogLevel level)
{
    return level != LogLevel::Off && static_cast<int>(level) >= threshold().load(std::memory_order_relaxed);
}

void logV(LogLevel level, const char* format, va_list args)
{
    if (!logEnabled(level))
        return;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        emit(level, format);
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        emit(level, std::string_view(small, static_cast<std::size_t>(n)));
    } else {
        std::string message(static_cast<std::size_t>(n) + 1, '\0');
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<std::size_t>(n));
        emit(level, message);
    }
}

#define BURROW_LOG_AT(level)                                                                                           \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    logV(level, format, args);                                                                                         \
    va_end(args)

void log(const char* format, ...) { BURROW_LOG_AT(LogLevel::Info); }
void logDebug(const char* format, ...) { BURROW_LOG_AT(LogLevel::Debug); }
void logWarning(const char* format, ...) { BURROW_LOG_AT(LogLevel::Warning); }
void logError(const char* format, ...) { BURROW_LOG_AT(LogLevel::Error); }
void logAt(LogLevel level, const char* format, ...) { BURROW_LOG_AT(level); }

#undef BURROW_LOG_AT

void logLine(LogLevel level, std::string_view message)
{
    if (logEnabled(level))
        emit(level, message);
}

void setLogFormatter(LogFormatter formatter)
{
    Config& c = config();
    auto next = formatter ? std::make_shared<const LogFormatter>(std::move(formatter)) : nullptr;
    std::lock_guard<std::mutex> lock(c.mutex);
    c.formatter = std::move(next);
}

void setLogSink(std::function<void(const std::string& line)> sink)
{
    Config& c = config();
    auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sink = std::move(next);
}

void setLogOutput(int fd) { logwriter::setOutput(fd); }
bool flushLog(std::chrono::milliseconds timeout) { return logwriter::flush(timeout); }
std::uint64_t logDropped() { return logwriter::dropped(); }
void setLogQueueLimit(std::size_t lines) { logwriter::setLimit(lines); }

} // namespace engine
