#include "net/Connection.h"

#include "protocol/Limits.h"

// The engine's socket refuses a message over its limit; for the room that is the
// protocol's limit on a server's message.
static_assert(engine::WebSocket::kMaxMessageBytes == protocol::kMaxServerMessage);

Connection::Connection(const std::string& u) : url(u) {}

Connection::~Connection() { delete socket; }

void Connection::open()
{
    mainThread_.check("Connection (main thread only)");
    if (socket)
        return; // a Connection is opened once
    socket = new engine::WebSocket;
    engine::WebSocket* started = socket;
    if (!socket->start(this, url, nullptr, ""))
        onClosed(started);
}

void Connection::sendBytes(const char* bytes, std::size_t length)
{
    mainThread_.check("Connection (main thread only)");
    if (socket)
        socket->send(bytes, length);
}

void Connection::close()
{
    mainThread_.check("Connection (main thread only)");
    if (socket)
        socket->close();
}

void Connection::closeAfter(std::chrono::milliseconds grace)
{
    mainThread_.check("Connection (main thread only)");
    if (socket)
        socket->closeAfter(grace);
}

engine::WebSocket::ReadyState Connection::getReadyState() const
{
    return socket ? socket->getReadyState() : engine::WebSocket::ReadyState::CLOSED;
}

void Connection::onOpened(engine::WebSocket*)
{
    if (openHandler)
        openHandler();
}

void Connection::onFrame(engine::WebSocket*, const engine::WebSocket::Frame& frame)
{
    if (messageHandler)
        messageHandler(frame);
}

void Connection::onClosed(engine::WebSocket* ws)
{
    if (ws) {
        closeCode = ws->getCloseCode();
        // Cleared before closeHandler runs, so a handler that asks for the state gets CLOSED and
        // one that sends has no effect.
        if (ws == socket)
            socket = nullptr;
        delete ws;
    }
    if (closeHandler)
        closeHandler();
}

void Connection::onError(engine::WebSocket* ws, const engine::WebSocket::ErrorKind& error)
{
    if (ws)
        errorText = ws->getErrorText();
    if (errorHandler)
        errorHandler(error);
}
