#include "tests/support/PeerSession.h"

namespace testsupport {

std::shared_ptr<HttpWaiter> startTlsSession(ScriptedPeer::Impl& peer, tcp::socket socket)
{
    return startPeerSession<true>(peer, std::move(socket));
}

} // namespace testsupport
