// The browser form of engine::HttpClient (see HttpClient.h for the contract): the
// browser's XMLHttpRequest through emscripten's fetch.
//
// The answer is handed to the callback through engine::MainQueue like the desktop form
// does. The browser hides why a request got no answer (refused, unknown host and a
// refused cross-origin check all look alike), so those become OTHER with a sentence
// that says so; a timeout (connect plus exchange timeout) and an answer above 1 MiB
// keep the desktop's failures and texts. The size is checked as the answer arrives
// (its declared length first, then each progress report): past 1 MiB the browser's
// request is aborted, so nothing more is read, and TOO_LARGE is handed on at once. The request's own timeout, when shorter, is
// the deadline. The answer's headers are the ones the browser shows a page.
#include "engine/net/HttpClient.h"

#include "engine/core/MainQueue.h"
#include "engine/net/Url.h"

#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// One request in flight: the client's reference to the request and the copies the
// browser reads while the request runs (header list, body).
struct Exchange {
    explicit Exchange(HttpRequest* r) : request(r) { request->retain(); }
    ~Exchange() { request->release(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    HttpRequest* request;
    HttpClient* client = nullptr;
    std::string where; // host:port for the texts
    std::vector<std::string> headerStore;
    std::vector<const char*> headerList;
    std::string body;
    double startedMs = 0;
    double timeoutMs = 0;
    bool ownDeadline = false; // the request's own timeout is the shorter one
};

const char* methodName(HttpRequest::Type type)
{
    switch (type) {
    case HttpRequest::Type::GET:
        return "GET";
    case HttpRequest::Type::POST:
        return "POST";
    case HttpRequest::Type::PUT:
        return "PUT";
    case HttpRequest::Type::DELETE:
        return "DELETE";
    }
    return "GET";
}

} // namespace

void HttpClient::send(HttpRequest* request)
{
    if (!request)
        return;
    // Runs on the main thread: the one place where an outcome reaches the request's
    // callback. (Lambdas inside this member reach the request's private fields.)
    using Headers = std::vector<std::pair<std::string, std::string>>;
    static const auto deliver = [](std::shared_ptr<Exchange> ex, HttpRequest::Failure failure, std::string failureText,
                                   int status, std::vector<char> body, Headers headers) {
        MainQueue::instance().post([ex, failure, failureText = std::move(failureText), status, body = std::move(body),
                                    headers = std::move(headers)]() mutable {
            HttpRequest* r = ex->request;
            if (failure != HttpRequest::Failure::NONE) {
                r->failure_ = failure;
                r->failureText_ = std::move(failureText);
                if (r->callback_)
                    r->callback_(ex->client, nullptr);
                return;
            }
            auto* response = new HttpResponse;
            response->status_ = status;
            response->body_ = std::move(body);
            response->headers_ = std::move(headers);
            response->request_ = r;
            if (r->callback_)
                r->callback_(ex->client, response);
            response->release();
        });
    };

    // The browser finished the request: an answer (any status) or none.
    static const auto onDone = [](emscripten_fetch_t* fetch) {
        std::unique_ptr<std::shared_ptr<Exchange>> owned(static_cast<std::shared_ptr<Exchange>*>(fetch->userData));
        std::shared_ptr<Exchange> ex = *owned;
        const int status = fetch->status;
        if (status == 0) {
            const double elapsed = emscripten_get_now() - ex->startedMs;
            if (elapsed >= ex->timeoutMs - 50) {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g s", ex->timeoutMs / 1000.0);
                deliver(ex, HttpRequest::Failure::TIME_OUT,
                        "no answer from " + ex->where +
                            (ex->ownDeadline ? std::string(" within ") + seconds : " in time"),
                        0, {}, {});
            } else
                deliver(ex, HttpRequest::Failure::OTHER,
                        "could not connect to " + ex->where +
                            " (the browser gives no cause: refused, unknown host or another origin)",
                        0, {}, {});
        } else if (fetch->numBytes > HttpClient::kMaxResponseBytes) {
            deliver(ex, HttpRequest::Failure::TOO_LARGE, "the answer from " + ex->where + " is larger than 1 MiB", 0,
                    {}, {});
        } else {
            std::vector<char> body(fetch->data, fetch->data + fetch->numBytes);
            // The answer's headers, as the browser lets a page see them.
            Headers headers;
            const std::size_t length = emscripten_fetch_get_response_headers_length(fetch);
            std::string text(length + 1, '\0');
            emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
            text.resize(length);
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t end = text.find("\r\n", at);
                if (end == std::string::npos)
                    end = text.size();
                const std::string line = text.substr(at, end - at);
                const auto colon = line.find(':');
                if (colon != std::string::npos && colon > 0) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(" \t"));
                    headers.emplace_back(line.substr(0, colon), std::move(value));
                }
                at = end + 2;
            }
            deliver(ex, HttpRequest::Failure::NONE, "", status, std::move(body), std::move(headers));
        }
        emscripten_fetch_close(fetch);
    };

    // Progress of the answer: past the cap, the request stops here. The browser's
    // request is aborted (emscripten_fetch_close only forgets it), which fires neither
    // its load nor its error handler; the fetch is then closed without calling onDone.
    static const auto onProgress = [](emscripten_fetch_t* fetch) {
        const auto seen = fetch->dataOffset + fetch->numBytes;
        if (seen <= HttpClient::kMaxResponseBytes && fetch->totalBytes <= HttpClient::kMaxResponseBytes)
            return;
        // clang-format off
        EM_ASM({
            var xhr = Fetch.xhrs[$0 - 1];
            if (xhr) xhr.abort();
        }, fetch->id);
        // clang-format on
        std::unique_ptr<std::shared_ptr<Exchange>> owned(static_cast<std::shared_ptr<Exchange>*>(fetch->userData));
        const std::shared_ptr<Exchange> ex = *owned;
        deliver(ex, HttpRequest::Failure::TOO_LARGE, "the answer from " + ex->where + " is larger than 1 MiB", 0, {},
                {});
        fetch->__attributes.onsuccess = nullptr;
        fetch->__attributes.onerror = nullptr;
        fetch->__attributes.onprogress = nullptr;
        emscripten_fetch_close(fetch);
    };

    auto ex = std::make_shared<Exchange>(request);
    ex->client = this;
    request->failure_ = HttpRequest::Failure::NONE;
    request->failureText_.clear();

    auto url = parseUrl(request->url_, false);
    if (!url) {
        deliver(ex, HttpRequest::Failure::BAD_URL, "malformed URL " + request->url_, 0, {}, {});
        return;
    }
    ex->where = url->host + ":" + url->port;

    // "Name:value" lines become name, value pairs; the browser sets Host, Content-Length
    // and User-Agent itself.
    for (const std::string& line : request->headers_) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        ex->headerStore.push_back(std::move(name));
        ex->headerStore.push_back(std::move(value));
    }
    for (const std::string& s : ex->headerStore)
        ex->headerList.push_back(s.c_str());
    ex->headerList.push_back(nullptr);
    ex->body = request->body_;
    ex->timeoutMs = double(connectTimeout_.count() + exchangeTimeout_.count());
    if (request->timeout_.count() > 0 && double(request->timeout_.count()) < ex->timeoutMs) {
        ex->timeoutMs = double(request->timeout_.count());
        ex->ownDeadline = true;
    }
    ex->startedMs = emscripten_get_now();

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, methodName(request->type_), sizeof(attr.requestMethod) - 1);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(ex->timeoutMs);
    attr.requestHeaders = ex->headerList.data();
    if (!ex->body.empty()) {
        attr.requestData = ex->body.data();
        attr.requestDataSize = ex->body.size();
    }
    attr.onsuccess = +onDone;
    attr.onerror = +onDone;
    attr.onprogress = +onProgress;
    attr.userData = new std::shared_ptr<Exchange>(ex);
    emscripten_fetch(&attr, request->url_.c_str());
}

} // namespace engine
