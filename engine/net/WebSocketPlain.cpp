// The WebSocket session on a plain TCP stream, in a unit of its own (see WsSession.h).
#include "engine/net/detail/WsSession.h"

namespace engine::wsdetail {

std::shared_ptr<WebSocket::Impl> makePlainSession(std::shared_ptr<WebSocket::Link> link, Url url, std::string caFile)
{
    return std::make_shared<WsSession<false>>(std::move(link), std::move(url), std::move(caFile));
}

} // namespace engine::wsdetail
