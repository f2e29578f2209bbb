// The WebSocket session on a TLS stream, in a unit of its own (see WsSession.h).
#include "engine/net/detail/WsSession.h"

namespace engine::wsdetail {

std::shared_ptr<WebSocket::Impl> makeTlsSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile)
{
    return std::make_shared<WsSession<true>>(std::move(link), std::move(url), std::move(caFile));
}

} // namespace engine::wsdetail
