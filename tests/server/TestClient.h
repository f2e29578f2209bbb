// TestClient: a blocking HTTP + WebSocket client for the server's protocol tests,
// with a read timeout on its socket so a missing frame fails the test instead of
// hanging it.
#pragma once

#include "tests/server/ReferenceDecoder.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline void setTimeout(tcp::socket& s, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct HttpResult {
    int status = 0;
    std::string body;
};

// Connects from `source` (any 127.x.y.z reaches the loopback server), so a test can
// play several client addresses.
inline void connectFrom(tcp::socket& sock, const std::string& source, unsigned short port) {
    sock.open(tcp::v4());
    sock.bind({asio::ip::make_address(source), 0});
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Sends `req` on a connected socket and reads the whole answer.
inline HttpResult exchange(tcp::socket& sock, http::request<http::string_body>& req) {
    req.prepare_payload();
    http::write(sock, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(sock, buf, res);
    return {static_cast<int>(res.result_int()), res.body()};
}

inline HttpResult request(unsigned short port, http::verb verb, const std::string& target, const std::string& body,
                          const std::string& source = "127.0.0.1") {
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

// A POST carrying only the caller's headers (no JSON accept or content type), as one
// cluster node or the proxy sends it.
inline HttpResult postWithHeaders(unsigned short port, const std::string& target, const std::string& body,
                                  const std::vector<std::pair<std::string, std::string>>& headers) {
    asio::io_context io;
    tcp::socket sock(io);
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
    setTimeout(sock, 10);
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    return exchange(sock, req);
}

// One player: a seat from the matchmaker and the room's WebSocket.
class Player {
public:
    explicit Player(unsigned short port, std::string source = "127.0.0.1")
        : port_(port), source_(std::move(source)), ws_(io_) {}

    // POSTs a matchmaking request; on 200 keeps the ids.
    HttpResult matchmake(const std::string& method, const std::string& name, const std::string& body) {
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

    void connect(const std::string& target = {}) {
        connectFrom(beast::get_lowest_layer(ws_), source_, port_);
        setTimeout(beast::get_lowest_layer(ws_), 10);
        ws_.handshake("127.0.0.1", target.empty() ? "/" + processId + "/" + roomId + "?sessionId=" + sessionId : target);
        ws_.binary(true);
    }

    // The next frame; empty with `closed` set when the server closed the socket.
    std::string frame() {
        beast::flat_buffer buf;
        beast::error_code ec;
        ws_.read(buf, ec);
        if (ec) {
            closed = true;
            error = ec;
            if (ec == websocket::error::closed) closeCode = ws_.reason().code;
            return {};
        }
        return beast::buffers_to_string(buf.data());
    }

    void sendRaw(const std::string& bytes) {
        beast::error_code ec;
        ws_.write(asio::buffer(bytes), ec);
    }

    // Reads frames, applying states and patches, until pred holds or the socket closes.
    bool readUntil(const std::function<bool()>& pred) {
        while (!pred()) {
            std::string f = frame();
            if (closed) return false;
            if (f.size() == 1 && (f[0] == 14 || f[0] == 15)) {
                std::string payload = frame();
                if (closed) return false;
                testdec::apply(state, payload);
                ++states;
            }
        }
        return true;
    }

    // Waits for the server to close the socket (frames before it are applied).
    bool waitClosed() {
        readUntil([] { return false; });
        return closed && (error == websocket::error::closed);
    }

    testdec::Fields* me() { return state.players.find(sessionId); }

    std::string roomId, processId, sessionId, seatToken;
    testdec::Mirror state;
    int states = 0;
    bool closed = false;
    int closeCode = 0; // the server's close code, once closed
    beast::error_code error;

private:
    unsigned short port_;
    std::string source_;
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
};

// msgpack frames as the client writes them.
inline std::string floatMap(const std::string& key, float v) {
    std::string s = "\x92\x0d\x81";
    s.push_back(static_cast<char>(0xA0 | key.size()));
    s += key;
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return s;
}
inline std::string nameMessage(const std::string& name) {
    std::string s = "\x92\x0d\x81\xa4name";
    s.push_back(static_cast<char>(0xA0 | name.size()));
    return s + name;
}
inline const std::string kLeave = "\x91\x0c";

} // namespace testclient
