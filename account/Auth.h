// Auth: the account login client for the game server's "/auth" endpoint.
//
// Fire-and-forget: it sends anonymous, e-mail/password and access-token logins and
// does not read the answer; token storage is a stub. Nothing in the game uses it yet.
// The login parameters travel in an application/x-www-form-urlencoded POST body, not
// in the URL, so passwords never land in server or proxy access logs.
//
// Main thread only (the HTTP client sends on the network thread).
#pragma once

#include "engine/core/Ref.h"
#include "engine/net/HttpClient.h"

#include <string>
#include <vector>

class Auth : public engine::Ref {
public:
    std::string token;
    std::string endpoint; // http(s)://host:port, no trailing slash

    // endpoint is the ws:// or wss:// server endpoint.
    explicit Auth(std::string endpoint);
    ~Auth() override = default;

    void login();
    void login(std::string email, std::string password);
    void login(std::string accessToken);
    void login(std::vector<std::string> parameters);

    // POST and PUT carry the joined parameters as a form body; GET and DELETE put
    // them in the query.
    void request(engine::HttpRequest::Type type, std::string path, std::vector<std::string> parameters);
    void request(engine::HttpRequest::Type type, std::string path, std::vector<std::string> parameters,
                 std::string unused);

    static std::string urlencode(const std::string& text);
    static std::string string_join(const std::vector<std::string>& items, const std::string& separator);

    static std::string readToken();
    void writeToken(std::string token);
    void save();
    static std::string getDeviceId();
    static std::string getPlatform();
};
