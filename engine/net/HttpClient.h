// HttpClient: the engine's asynchronous HTTP client (http:// and https://), with its
// request and response objects.
//
// Used by the matchmaking client (net/Client) and the account client (account/Auth).
//
// Thread contract: build requests, call send() and receive callbacks on the main
// thread. The exchange itself runs on the network thread; the response callback runs
// on the main thread through engine::MainQueue. The client keeps a reference to the
// request until its callback has run, so the caller may release its own reference
// right after send().
//
// When there is no HTTP answer (refused, unknown host, TLS failure, timeout, an answer
// above 1 MiB) the callback receives a null response and request->getFailure() says
// why. https:// verifies the certificate like the WebSocket client does.
#pragma once

#include "engine/core/Ref.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class HttpClient;
class HttpResponse;

class HttpRequest : public Ref {
public:
    enum class Type { GET, POST, PUT, DELETE };

    // Why a request got no response.
    enum class Failure { NONE, CONNECTION_REFUSED, UNKNOWN_HOST, TIME_OUT, TLS, TOO_LARGE, BAD_URL, OTHER };

    using Callback = std::function<void(HttpClient* client, HttpResponse* response)>;

    void setRequestType(Type type) { type_ = type; }
    Type getRequestType() const { return type_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& getUrl() const { return url_; }
    // Header lines "Name:value" (or "Name: value"), sent in this order.
    void setHeaders(std::vector<std::string> headers) { headers_ = std::move(headers); }
    const std::vector<std::string>& getHeaders() const { return headers_; }
    void setRequestData(const char* bytes, std::size_t length) { body_.assign(bytes, length); }
    const std::string& getRequestData() const { return body_; }
    void setResponseCallback(Callback callback) { callback_ = std::move(callback); }
    const Callback& getResponseCallback() const { return callback_; }
    // A deadline for the whole exchange, from send() to the answer (0: only the
    // client's own timeouts). Past it the request fails with TIME_OUT.
    void setTimeout(std::chrono::milliseconds total) { timeout_ = total; }
    std::chrono::milliseconds getTimeout() const { return timeout_; }

    Failure getFailure() const { return failure_; }
    // A sentence for users and logs, e.g. "connection refused by 127.0.0.1:2568".
    const std::string& getFailureText() const { return failureText_; }

private:
    friend class HttpClient;
    Type type_ = Type::GET;
    std::string url_;
    std::vector<std::string> headers_;
    std::string body_;
    Callback callback_;
    std::chrono::milliseconds timeout_{0};
    Failure failure_ = Failure::NONE;
    std::string failureText_;
};

class HttpResponse : public Ref {
public:
    int getResponseCode() const { return status_; }
    const std::vector<char>& getResponseData() const { return body_; }
    // The first header of that name (case-insensitive), or "".
    std::string getResponseHeader(const std::string& name) const;
    HttpRequest* getHttpRequest() const { return request_; }

private:
    friend class HttpClient;
    int status_ = 0;
    std::vector<char> body_;
    std::vector<std::pair<std::string, std::string>> headers_;
    HttpRequest* request_ = nullptr; // valid during the callback
};

class HttpClient {
public:
    static constexpr std::size_t kMaxResponseBytes = 1 << 20;

    // The shared client.
    static HttpClient* getInstance();

    // Sends request asynchronously (retains it until the callback has run).
    void send(HttpRequest* request);

    // Connect timeout (name lookup, TCP, TLS) and the timeout for sending the request
    // and reading the whole answer. Defaults: 10 s and 30 s.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds exchange);

private:
    HttpClient() = default;
    std::chrono::milliseconds connectTimeout_{10000};
    std::chrono::milliseconds exchangeTimeout_{30000};
};

} // namespace engine
