#include "engine/net/WebSocket.h"

#include "engine/net/detail/WsSession.h"

namespace engine {

namespace wsdetail {
std::atomic<long long> gConnectTimeoutMs{10000};
std::atomic<long long> gCloseTimeoutMs{5000};
std::atomic<long long> gIdleTimeoutMs{30000};
} // namespace wsdetail

using namespace wsdetail;

void WebSocket::setConnectTimeout(std::chrono::milliseconds timeout) { gConnectTimeoutMs = timeout.count(); }
void WebSocket::setCloseTimeout(std::chrono::milliseconds timeout) { gCloseTimeoutMs = timeout.count(); }
void WebSocket::setIdleTimeout(std::chrono::milliseconds timeout) { gIdleTimeoutMs = timeout.count(); }
std::chrono::milliseconds WebSocket::idleTimeout() { return std::chrono::milliseconds(gIdleTimeoutMs.load()); }

WebSocket::WebSocket() : link_(std::make_shared<Link>()) { link_->owner = this; }

WebSocket::~WebSocket()
{
    link_->owner = nullptr;
    if (impl_)
        asio::post(detail::networkContext(), [impl = impl_] { impl->close(); });
}

bool WebSocket::start(Listener* listener, const std::string& url, const std::vector<std::string>*,
                      const std::string& caFile)
{
    if (impl_ || !listener)
        return false;
    auto parsed = parseUrl(url, true);
    if (!parsed)
        return false;
    listener_ = listener;
    state_ = ReadyState::CONNECTING;
    if (parsed->secure)
        impl_ = makeTlsSession(link_, std::move(*parsed), caFile);
    else
        impl_ = makePlainSession(link_, std::move(*parsed), caFile);
    asio::post(detail::networkContext(), [impl = impl_] { impl->run(); });
    return true;
}

void WebSocket::send(const void* bytes, std::size_t length)
{
    if (state_ != ReadyState::OPEN || !impl_)
        return;
    std::string copy(static_cast<const char*>(bytes), length);
    asio::post(detail::networkContext(),
               [impl = impl_, copy = std::move(copy)]() mutable { impl->write(std::move(copy)); });
}

void WebSocket::close()
{
    if (!impl_ || state_ == ReadyState::CLOSING || state_ == ReadyState::CLOSED)
        return;
    state_ = ReadyState::CLOSING;
    asio::post(detail::networkContext(), [impl = impl_] { impl->close(); });
}

void WebSocket::closeAfter(std::chrono::milliseconds grace)
{
    if (!impl_ || state_ != ReadyState::OPEN)
        return;
    asio::post(detail::networkContext(), [impl = impl_, grace] { impl->closeAfter(grace); });
}

} // namespace engine
