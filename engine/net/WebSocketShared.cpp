// The parts of the WebSocket that are the same for the native and the browser
// backends: handing events to the listener on the main thread, and the error names.
#include "engine/net/WebSocket.h"
#include <utility>

namespace engine {

const char* toString(WebSocket::ErrorKind kind)
{
    switch (kind) {
    case WebSocket::ErrorKind::TIME_OUT:
        return "TIME_OUT";
    case WebSocket::ErrorKind::CONNECTION_FAILURE:
        return "CONNECTION_FAILURE";
    case WebSocket::ErrorKind::UNKNOWN:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

void WebSocket::deliverOpened()
{
    if (state_ == ReadyState::CONNECTING)
        state_ = ReadyState::OPEN;
    listener_->onOpened(this);
}

void WebSocket::deliverFrame(const Frame& frame) { listener_->onFrame(this, frame); }

void WebSocket::deliverError(ErrorKind kind, std::string text)
{
    errorText_ = std::move(text);
    listener_->onError(this, kind);
}

void WebSocket::deliverClosed(int closeCode)
{
    state_ = ReadyState::CLOSED;
    closeCode_ = closeCode;
    listener_->onClosed(this); // may delete this
}

} // namespace engine
