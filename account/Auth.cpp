#include "account/Auth.h"

#include "engine/net/Url.h"

Auth::Auth(std::string e) : token(), endpoint(std::move(e))
{
    if (endpoint.size() >= 2)
        endpoint.replace(0, 2, "http");
    token = readToken();
}

void Auth::login() { login(std::vector<std::string>{}); }

void Auth::login(std::string email, std::string password)
{
    login(std::vector<std::string>{"email=" + urlencode(email), "password=" + urlencode(password)});
}

// Callers passing a ready list must encode the values themselves, as done here.
void Auth::login(std::string accessToken) { login(std::vector<std::string>{"accessToken=" + urlencode(accessToken)}); }

void Auth::login(std::vector<std::string> parameters)
{
    request(engine::HttpRequest::Type::POST, "/auth", std::move(parameters));
}

void Auth::request(engine::HttpRequest::Type type, std::string path, std::vector<std::string> parameters)
{
    const std::string joined = string_join(parameters, "&");
    auto* req = new engine::HttpRequest;
    req->setRequestType(type);
    if (type == engine::HttpRequest::Type::POST || type == engine::HttpRequest::Type::PUT) {
        req->setUrl(endpoint + path);
        req->setHeaders({"Content-Type:application/x-www-form-urlencoded"});
        req->setRequestData(joined.data(), joined.size());
    } else {
        req->setUrl(endpoint + path + "?" + joined);
    }
    engine::HttpClient::getInstance()->send(req);
    // Gives up the reference held since new; req is not touched after this.
    req->release();
}

void Auth::request(engine::HttpRequest::Type type, std::string path, std::vector<std::string> parameters, std::string)
{
    request(type, std::move(path), std::move(parameters));
}

std::string Auth::urlencode(const std::string& text)
{
    static const char* unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
    return engine::percentEncode(text, unreserved);
}

// The separator goes before each item but the first: a=1 and b=2 with "&" give a=1&b=2, and an
// empty list gives an empty string.
std::string Auth::string_join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += separator;
        out += items[i];
    }
    return out;
}

std::string Auth::readToken() { return ""; }
void Auth::writeToken(std::string) {}
void Auth::save() {}
std::string Auth::getDeviceId() { return ""; }
std::string Auth::getPlatform() { return "android"; }
