// TestClient: a blocking HTTP + WebSocket client for the server's protocol tests,
// with a read timeout on its socket so a missing frame fails the test instead of
// hanging it. Beast's HTTP and WebSocket code is compiled once, in TestClient.cpp;
// this header carries only asio's socket types.
#pragma once

#include "tests/server/ReferenceDecoder.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline void setTimeout(tcp::socket& s, int seconds)
{
    timeval tv{seconds, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

struct HttpResult {
    int status = 0;
    std::string body;
};

// Connects from `source` (any 127.x.y.z reaches the loopback server), so a test can
// play several client addresses.
inline void connectFrom(tcp::socket& sock, const std::string& source, unsigned short port)
{
    sock.open(tcp::v4());
    sock.bind({asio::ip::make_address(source), 0});
    sock.connect({asio::ip::make_address("127.0.0.1"), port});
}

HttpResult request(unsigned short port, http::verb verb, const std::string& target, const std::string& body,
                   const std::string& source = "127.0.0.1");

// A POST carrying only the caller's headers (no JSON accept or content type), as one
// cluster node or the proxy sends it.
HttpResult postWithHeaders(unsigned short port, const std::string& target, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers);

// One player: a seat from the matchmaker and the room's WebSocket.
class Player {
public:
    explicit Player(unsigned short port, std::string source = "127.0.0.1");
    ~Player();

    // POSTs a matchmaking request; on 200 keeps the ids.
    HttpResult matchmake(const std::string& method, const std::string& name, const std::string& body);

    void connect(const std::string& target = {});

    // The next frame; empty with `closed` set when the server closed the socket.
    std::string frame();

    void sendRaw(const std::string& bytes);

    // Reads frames, applying states and patches, until pred holds or the socket closes.
    bool readUntil(const std::function<bool()>& pred);

    // Waits for the server to close the socket (frames before it are applied).
    bool waitClosed();

    testdec::Fields* me() { return state.players.find(sessionId); }

    std::string roomId, processId, sessionId, seatToken;
    testdec::Mirror state;
    int states = 0;
    bool closed = false;
    int closeCode = 0; // the server's close code, once closed
    boost::system::error_code error;

private:
    struct Stream;
    unsigned short port_;
    std::string source_;
    std::unique_ptr<Stream> ws_;
};

// msgpack frames as the client writes them.
inline std::string floatMap(const std::string& key, float v)
{
    std::string s = "\x92\x0d\x81";
    s.push_back(static_cast<char>(0xA0 | key.size()));
    s += key;
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    s.push_back(static_cast<char>(0xCA));
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return s;
}
inline std::string nameMessage(const std::string& name)
{
    std::string s = "\x92\x0d\x81\xa4name";
    s.push_back(static_cast<char>(0xA0 | name.size()));
    return s + name;
}
inline const std::string kLeave = "\x91\x0c";

} // namespace testclient
