#include "tests/server/TestClient.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace testclient {

namespace websocket = beast::websocket;

namespace {

// Sends `req` on a connected socket and reads the whole answer.
HttpResult exchange(tcp::socket& sock, http::request<http::string_body>& req)
{
    req.prepare_payload();
    http::write(sock, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(sock, buf, res);
    return {static_cast<int>(res.result_int()), res.body()};
}

} // namespace

HttpResult request(unsigned short port, http::verb verb, const std::string& target, const std::string& body,
                   const std::string& source)
{
    asio::io_context io;
    tcp::socket sock(io);
    connectFrom(sock, source, port);
    setTimeout(sock, 10);
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::accept, "application/json");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    return exchange(sock, req);
}

HttpResult postWithHeaders(unsigned short port, const std::string& target, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers)
{
    asio::io_context io;
    tcp::socket sock(io);
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
    setTimeout(sock, 10);
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers)
        req.set(k, v);
    req.body() = body;
    return exchange(sock, req);
}

struct Player::Stream {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
};

Player::Player(unsigned short port, std::string source)
    : port_(port), source_(std::move(source)), ws_(std::make_unique<Stream>())
{
}

Player::~Player() = default;

HttpResult Player::matchmake(const std::string& method, const std::string& name, const std::string& body)
{
    HttpResult r = request(port_, http::verb::post, "/matchmake/" + method + "/" + name, body, source_);
    if (r.status == 200) {
        auto j = nlohmann::json::parse(r.body);
        roomId = j["room"]["roomId"];
        processId = j["room"]["processId"];
        sessionId = j["sessionId"];
        seatToken = j.value("seatToken", "");
    }
    return r;
}

void Player::connect(const std::string& target)
{
    auto& ws = ws_->ws;
    connectFrom(beast::get_lowest_layer(ws), source_, port_);
    setTimeout(beast::get_lowest_layer(ws), 10);
    ws.handshake("127.0.0.1", target.empty() ? "/" + processId + "/" + roomId + "?sessionId=" + sessionId : target);
    ws.binary(true);
}

std::string Player::frame()
{
    beast::flat_buffer buf;
    beast::error_code ec;
    ws_->ws.read(buf, ec);
    if (ec) {
        closed = true;
        error = ec;
        if (ec == websocket::error::closed)
            closeCode = ws_->ws.reason().code;
        return {};
    }
    return beast::buffers_to_string(buf.data());
}

void Player::sendRaw(const std::string& bytes)
{
    beast::error_code ec;
    ws_->ws.write(asio::buffer(bytes), ec);
}

bool Player::readUntil(const std::function<bool()>& pred)
{
    while (!pred()) {
        std::string f = frame();
        if (closed)
            return false;
        if (f.size() == 1 && (f[0] == 14 || f[0] == 15)) {
            std::string payload = frame();
            if (closed)
                return false;
            testdec::apply(state, payload);
            ++states;
        }
    }
    return true;
}

bool Player::waitClosed()
{
    readUntil([] { return false; });
    return closed && (error == websocket::error::closed);
}

} // namespace testclient
