// WsHandshake: the one piece of the WebSocket handshake the server computes itself,
// the Sec-WebSocket-Accept answer to a client's key. The frames after the handshake
// are protocol/WsFrames.h's.
//
// Used by the HTTP sessions that upgrade a room socket, the benches and the tests.
// A plain function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string wsAcceptKey(std::string_view clientKey);

} // namespace server
