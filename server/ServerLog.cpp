#include "server/ServerLog.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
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

Shared& shared()
{
    static Shared s;
    return s;
}

std::string utcTime(long long unixMillis)
{
    const std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMillis % 1000));
    return buf;
}

long long nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void quietOrLog(LogLevel level, const char* format, va_list args)
{
    if (quietLog.load(std::memory_order_relaxed))
        return;
    engine::logV(level, format, args);
}

} // namespace

void serverLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    quietOrLog(LogLevel::Info, format, args);
    va_end(args);
}

void serverLogAt(LogLevel level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    quietOrLog(level, format, args);
    va_end(args);
}

void setServerLogQuiet(bool quiet) { quietLog.store(quiet, std::memory_order_relaxed); }

void setServerLogSettings(const ServerLogSettings& settings)
{
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = settings;
    engine::setLogFormatter(
        [](LogLevel level, std::string_view message) { return formatLogLine(level, message, nowMillis()); });
}

std::string formatLogLine(LogLevel level, std::string_view message, long long unixMillis)
{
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
        if (c == '\n')
            flat += "\\n";
        else if (c == '\r')
            flat += "\\r";
        else
            flat += c;
    }
    if (json)
        return nlohmann::ordered_json{{"time", utcTime(unixMillis)},
                                      {"level", engine::logLevelName(level)},
                                      {"node", node},
                                      {"msg", std::string(message)}}
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
               "\n";
    return utcTime(unixMillis) + " " + engine::logLevelName(level) + " " + node + " " + flat + "\n";
}

std::string logAddress(const std::string& address)
{
    Shared& s = shared();
    unsigned char salt[16];
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.settings.plainAddresses)
            return address;
        if (!s.salted) {
            if (RAND_bytes(s.salt, sizeof s.salt) != 1) {
                const auto t = static_cast<unsigned long long>(nowMillis());
                for (int i = 0; i < 8; ++i)
                    s.salt[i] = static_cast<unsigned char>(t >> (8 * i));
            }
            s.salted = true;
        }
        std::copy(std::begin(s.salt), std::end(s.salt), salt);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok =
        ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(ctx, salt, sizeof salt) == 1 &&
        EVP_DigestUpdate(ctx, address.data(), address.size()) == 1 && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return "addr-?";
    static const char* hex = "0123456789abcdef";
    std::string out = "addr-";
    for (int i = 0; i < 6; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace server
