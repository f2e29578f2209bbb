#include "tests/support/PeerSession.h"

namespace testsupport {

std::shared_ptr<HttpWaiter> startPlainSession(ScriptedPeer::Impl& peer, tcp::socket socket)
{
    return startPeerSession<false>(peer, std::move(socket));
}

} // namespace testsupport
