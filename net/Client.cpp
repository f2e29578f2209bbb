#include "net/Client.h"

#include "engine/net/HttpClient.h"
#include "engine/net/Url.h"

Client::Client(std::string e) : endpoint(std::move(e)) {}

Connection* Client::createConnection(std::string path, nlohmann::json)
{
    return new Connection(endpoint + "/" + path);
}

std::string Client::httpBase() const
{
    std::string base = endpoint;
    if (base.size() >= 2)
        base.replace(0, 2, "http");
    return base;
}

std::string Client::matchMakeUrl(const std::string& method, const std::string& roomName) const
{
    return httpBase() + "/matchmake/" + method + "/" + encodePathSegment(roomName);
}

std::string Client::encodePathSegment(const std::string& text)
{
    static const char* kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@";
    return engine::percentEncode(text, kept);
}

std::string Client::requestBody(const nlohmann::json& options)
{
    const std::string text = options.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text == "null" ? "{}" : text;
}

std::string Client::noResponseText(const std::string& why)
{
    return "No response from the matchmaker: " + (why.empty() ? std::string("the request failed") : why);
}

void Client::postMatchMake(const std::string& url, const std::string& body, std::function<void(const MatchMakeAnswer&)> handler)
{
    // The request's callback holds one reference to this client until it is gone.
    retain();
    std::shared_ptr<Client> keep(this, [](Client* c) { c->release(); });

    auto* request = new engine::HttpRequest;
    request->setRequestType(engine::HttpRequest::Type::POST);
    request->setUrl(url);
    request->setHeaders({"Accept:application/json", "Content-Type:application/json"});
    request->setRequestData(body.data(), body.size());
    request->setResponseCallback([keep, handler, request](engine::HttpClient*, engine::HttpResponse* response) {
        MatchMakeAnswer answer;
        if (response) {
            answer.responded = true;
            answer.status = response->getResponseCode();
            answer.body.assign(response->getResponseData().begin(), response->getResponseData().end());
        } else {
            answer.failure = request->getFailureText();
        }
        handler(answer);
    });
    engine::HttpClient::getInstance()->send(request);
    request->release();
}
