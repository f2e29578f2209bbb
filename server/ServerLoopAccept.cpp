// The acceptor (on the first loop): each new connection goes to the next loop in
// turn as an HTTP session, or, over a connection cap, gets a short 503 and is
// closed without holding up the next accept.
#include "server/ServerLoop.h"

#include "server/ServerLog.h"
#include "server/matchmaking/AddressKey.h"

#include <boost/asio/post.hpp>

namespace server {

namespace asio = boost::asio;

// Wait for the next connection.
void Server::Impl::doAccept()
{
    // Each new connection belongs to the next loop in turn, for its whole life.
    Impl& to = *group.loops[group.nextAccept++ % group.loops.size()];
    acceptor.async_accept(to.io,
                          [this, &to](error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket), to); });
}

// A new connection starts as HTTP.
void Server::Impl::onAccept(error_code ec, tcp::socket socket, Impl& to)
{
    if (ec) {
        if (ec == asio::error::operation_aborted || stopping)
            return;
        log("accept failed: %s%s", ec.message());
        // Retrying at once would spin while the cause lasts (no free descriptor):
        // give the open connections a moment to end first.
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](error_code waitEc) {
            if (!waitEc && !stopping)
                doAccept();
        });
        return;
    } else {
        error_code addrEc;
        auto ep = socket.remote_endpoint(addrEc);
        std::string address = addrEc ? std::string("unknown") : ep.address().to_string();
        const bool proxy = trustedPeer(address);
        const std::string key = addressKey(address);
        ConnectionCaps::Ticket ticket;
        ConnectionCaps::Admit admit = group.caps->admit(key, ticket, !proxy);
        // Full, while some connections have not even finished a request: the oldest
        // of those goes, so a newcomer's request is always read. An address over its
        // share makes room among its own unfinished connections the same way.
        if (admit == ConnectionCaps::Admit::ServerFull) {
            if (auto close = group.unfinished.takeOldest()) {
                close();
                admit = group.caps->admit(key, ticket, !proxy, true);
            }
        } else if (admit == ConnectionCaps::Admit::AddressFull && group.caps->underPressure()) {
            if (auto close = group.unfinished.takeOldestFrom(key)) {
                close();
                admit = group.caps->admit(key, ticket, !proxy, true);
            }
        }
        if (admit != ConnectionCaps::Admit::Ok) {
            refuseConnection(socket, address, admit);
        } else {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored); // small frames go out at once, never corked
            asio::post(to.io, [l = &to, socket = std::move(socket), address = std::move(address),
                               ticket = std::move(ticket)]() mutable {
                if (!l->stopping)
                    std::make_shared<HttpSession>(*l, std::move(socket), std::move(address), std::move(ticket))
                        ->doRead();
            });
        }
    }
    if (!stopping)
        doAccept();
}

// Over a cap: a short 503 written without waiting (it fits any socket buffer), then
// the socket is closed, so the refusal never holds up the next accept.
void Server::Impl::refuseConnection(tcp::socket& socket, const std::string& address, ConnectionCaps::Admit why)
{
    const bool addressFull = why == ConnectionCaps::Admit::AddressFull;
    const std::string body =
        addressFull
            ? protocol::refusalBody(protocol::kAddressConnectionsFull,
                                    "this network already has many connections to the server; try again in a minute")
            : protocol::refusalBody(protocol::kConnectionsFull, "the server is full; try again in a few minutes");
    const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: burrowrun-server\r\n"
                               "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    // The request that already arrived is read away first: closing over unread bytes
    // would reset the connection, and the client could lose the answer with it.
    char drain[4096];
    for (int i = 0; i < 4 && socket.read_some(asio::buffer(drain), ignored) == sizeof drain && !ignored; ++i) {}
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ++metrics.connectionsRefused;
    if (refusalsLogged++ < 20 || refusalsLogged % 1000 == 0)
        log("refused a connection from %s: %s", logAddress(address),
            addressFull ? "too many from this address" : "server full");
}

} // namespace server
