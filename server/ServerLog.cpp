#include "server/ServerLog.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace server {
namespace {

// Read by every event loop; set by each server at start (several may share a process).
std::atomic<bool> quietLog{false};

struct Shared {
    std::mutex mutex; // guards the settings, which are set at start and read per line
    ServerLogSettings settings;
    unsigned char salt[16] = {};
    bool salted = false;
};

Shared& shared() {
    static Shared s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "info";
}

std::string utcTime(long long unixMillis) {
    const std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMillis % 1000));
    return buf;
}

long long nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// All of it, or until the descriptor fails: a line is one write() unless the
// kernel takes only part of it.
void writeAll(const std::string& line) {
    std::size_t off = 0;
    while (off < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + off, line.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

void logV(LogLevel level, const char* format, va_list args) {
    if (quietLog.load(std::memory_order_relaxed)) return;
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string message;
    if (n < 0) {
        message = format;
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        message.assign(small, static_cast<std::size_t>(n));
    } else {
        message.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<std::size_t>(n));
    }
    std::fflush(stdout); // what the program printed before comes first
    writeAll(formatLogLine(level, message, nowMillis()));
}

} // namespace

void serverLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(LogLevel::Info, format, args);
    va_end(args);
}

void serverLogAt(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(level, format, args);
    va_end(args);
}

void setServerLogQuiet(bool quiet) { quietLog.store(quiet, std::memory_order_relaxed); }

void setServerLogSettings(const ServerLogSettings& settings) {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
}

std::string formatLogLine(LogLevel level, const std::string& message, long long unixMillis) {
    Shared& s = shared();
    bool json;
    std::string node;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        json = s.settings.json;
        node = s.settings.node.empty() ? "-" : s.settings.node;
    }
    // A message is one line: a newline inside it (from a peer's text) is shown escaped.
    std::string flat;
    flat.reserve(message.size());
    for (char c : message) {
        if (c == '\n') flat += "\\n";
        else if (c == '\r') flat += "\\r";
        else flat += c;
    }
    if (json)
        return nlohmann::ordered_json{{"time", utcTime(unixMillis)}, {"level", levelName(level)}, {"node", node}, {"msg", message}}
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
               "\n";
    return utcTime(unixMillis) + " " + levelName(level) + " " + node + " " + flat + "\n";
}

std::string logAddress(const std::string& address) {
    Shared& s = shared();
    unsigned char salt[16];
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.settings.plainAddresses) return address;
        if (!s.salted) {
            if (RAND_bytes(s.salt, sizeof s.salt) != 1) {
                const auto t = static_cast<unsigned long long>(nowMillis());
                for (int i = 0; i < 8; ++i) s.salt[i] = static_cast<unsigned char>(t >> (8 * i));
            }
            s.salted = true;
        }
        std::copy(std::begin(s.salt), std::end(s.salt), salt);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt, sizeof salt) == 1 &&
                    EVP_DigestUpdate(ctx, address.data(), address.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return "addr-?";
    static const char* hex = "0123456789abcdef";
    std::string out = "addr-";
    for (int i = 0; i < 6; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace server
