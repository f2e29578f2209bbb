// The parts of the HTTP client that are the same for the native and the browser
// backends: header lookup, the instance and its timeouts. Main thread.
#include "engine/net/HttpClient.h"
#include <cctype>

namespace engine {

std::string HttpResponse::getResponseHeader(const std::string& name) const
{
    auto same = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& [key, value] : headers_)
        if (same(key, name))
            return value;
    return "";
}

HttpClient* HttpClient::getInstance()
{
    static HttpClient instance;
    return &instance;
}

void HttpClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds exchange)
{
    connectTimeout_ = connect;
    exchangeTimeout_ = exchange;
}

} // namespace engine
