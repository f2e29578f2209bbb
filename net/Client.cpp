#include "net/Client.h"

#include "engine/net/HttpClient.h"
#include "engine/net/Url.h"
#include "protocol/Limits.h"

// The engine's HTTP client stops reading at its cap; for matchmaking that is the
// protocol's limit on an answer.
static_assert(engine::HttpClient::kMaxResponseBytes == protocol::kMaxMatchmakeAnswer);

Client::Client(std::string e) : endpoint(std::move(e)) {}

Connection* Client::createConnection(std::string path, nlohmann::json) { return new Connection(endpoint + "/" + path); }

std::string Client::httpBase() const
{
    std::string base = endpoint;
    if (base.size() >= 2)
        base.replace(0, 2, "http");
    return base;
}

std::string Client::matchMakeUrl(const std::string& method, const std::string& roomName) const
{
    return httpBase() + protocol::matchmakePath(method, encodePathSegment(roomName));
}

std::string Client::encodePathSegment(const std::string& text)
{
    // The characters / ? # and % are left out, so a room name such as a/b stays one path segment.
    static const char* kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@";
    return engine::percentEncode(text, kept);
}

std::string Client::requestBody(const nlohmann::json& options)
{
    // With the replace handler, bytes that are not UTF-8 become U+FFFD; the default handler would
    // throw here.
    const std::string text = options.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text == "null" ? "{}" : text;
}

std::string Client::noResponseText(const std::string& why)
{
    return "No response from the matchmaker: " + (why.empty() ? std::string("the request failed") : why);
}

nlohmann::json Client::reconnectOptions(const std::string& sessionId, const std::string& seatToken)
{
    nlohmann::json options{{protocol::request::kSessionId, sessionId}};
    if (!seatToken.empty())
        options[protocol::request::kSeatToken] = seatToken;
    return options;
}

namespace {

// Text from the server made safe for one log line: no control characters, at most
// 200 bytes.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // Tested before appending: a text of 200 bytes comes back whole, one of 201 keeps its
        // first 200 and gains three dots.
        if (out.size() >= 200) {
            out += "...";
            break;
        }
        out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    }
    return out;
}

// Why an id from the answer cannot go into the room's address ("" when it can).
std::string idProblem(const std::string& id)
{
    if (id.empty())
        return "is empty";
    if (id.size() > 256)
        return "is longer than 256 bytes";
    for (unsigned char c : id) {
        if (c < 0x20 || c == 0x7f)
            return "contains control characters (such as CR or LF)";
        // Any of these would shift the borders in processId/roomId?sessionId=...; a room id x?y,
        // for one, would end the path after x.
        if (c == ' ' || c == '/' || c == '?' || c == '#' || c == '&' || c == '%')
            return "contains a character that does not belong in an address (space, / ? # & or %)";
    }
    return "";
}

} // namespace

bool Client::readSeat(const MatchMakeAnswer& answer, Seat* seat, std::string* error)
{
    if (!answer.responded) {
        *error = noResponseText(answer.failure);
        return false;
    }
    const std::string failed = "Error " + std::to_string(answer.status) + " in request: ";
    if (answer.status >= 300 && answer.status < 400) {
        *error = failed + "the matchmaker redirected the request" +
                 (answer.location.empty() ? std::string() : " to " + printable(answer.location)) +
                 "; this client does not follow redirects: use the server it names as the endpoint";
        return false;
    }
    nlohmann::json body;
    const bool json = [&] {
        try {
            body = nlohmann::json::parse(answer.body);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }();
    if (answer.status != 200) {
        // The game server explains itself with {"code": N, "error": TEXT}.
        std::string reason;
        if (json && body.is_object() && body.contains(protocol::answer::kError) &&
            body[protocol::answer::kError].is_string()) {
            reason = printable(body[protocol::answer::kError].get<std::string>());
            if (body.contains(protocol::answer::kCode) && body[protocol::answer::kCode].is_number_integer())
                reason += " (code " + std::to_string(body[protocol::answer::kCode].get<long long>()) + ")";
        } else {
            reason = answer.status >= 500 ? "the matchmaker failed without saying why"
                                          : "the matchmaker refused the request without saying why";
        }
        *error = failed + reason;
        return false;
    }
    if (!json) {
        *error = failed + "the matchmaker's answer is not JSON";
        return false;
    }
    auto member = [&](const nlohmann::json& object, const char* key, const char* name, std::string* out) {
        if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
            *error = failed + "the matchmaker's answer has no " + name + " text";
            return false;
        }
        *out = object[key].get<std::string>();
        const std::string problem = idProblem(*out);
        if (!problem.empty()) {
            *error = failed + "the " + name + " in the matchmaker's answer " + problem;
            return false;
        }
        return true;
    };
    if (!body.is_object() || !body.contains(protocol::answer::kRoom) || !body[protocol::answer::kRoom].is_object()) {
        *error = failed + "the matchmaker's answer has no room object";
        return false;
    }
    if (!member(body[protocol::answer::kRoom], protocol::answer::kRoomId, "room.roomId", &seat->roomId) ||
        !member(body[protocol::answer::kRoom], protocol::answer::kProcessId, "room.processId", &seat->processId) ||
        !member(body, protocol::answer::kSessionId, "sessionId", &seat->sessionId))
        return false;
    // A server that does not know seat tokens sends none: the seat simply has none.
    seat->seatToken.clear();
    if (body.contains(protocol::answer::kSeatToken) && body[protocol::answer::kSeatToken].is_string())
        seat->seatToken = body[protocol::answer::kSeatToken].get<std::string>();
    return true;
}

void Client::postMatchMake(const std::string& url, const std::string& body,
                           std::function<void(const MatchMakeAnswer&)> handler)
{
    mainThread_.check("Client (main thread only)");
    // The request's callback holds one reference to this client until it is gone.
    retain();
    std::shared_ptr<Client> keep(this, [](Client* c) { c->release(); });

    auto* request = new engine::HttpRequest;
    request->setRequestType(engine::HttpRequest::Type::POST);
    request->setUrl(url);
    request->setHeaders({"Accept:application/json", "Content-Type:application/json"});
    request->setRequestData(body.data(), body.size());
    request->setTimeout(matchMakeTimeout);
    request->setResponseCallback([keep, handler, request](engine::HttpClient*, engine::HttpResponse* response) {
        MatchMakeAnswer answer;
        if (response) {
            answer.responded = true;
            answer.status = response->getResponseCode();
            answer.body.assign(response->getResponseData().begin(), response->getResponseData().end());
            answer.location = response->getResponseHeader("Location");
        } else {
            answer.failure = request->getFailureText();
        }
        handler(answer);
    });
    engine::HttpClient::getInstance()->send(request);
    request->release();
}
