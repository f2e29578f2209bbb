// One loop's room sockets: the connection table, the upgrade that makes a room
// socket (on the loop that owns its room), the players' messages to their room,
// and the frames and closes the rooms send.
#include "server/ServerLoop.h"

#include "protocol/WsFrames.h"
#include "server/ServerLog.h"
#include "server/room/ClientMessage.h"

#include <boost/asio/post.hpp>

#include <unistd.h>

namespace server {

namespace ws = protocol::ws;

namespace asio = boost::asio;

namespace {
constexpr int kMaxBadMessages = 20; // malformed messages before the connection is closed

// The reason text sent with a room's close code.
std::string_view closeText(std::uint16_t code)
{
    switch (code) {
    case protocol::CLOSE_SEAT_TAKEN_OVER:
        return "seat taken over by a reconnect from elsewhere";
    case protocol::CLOSE_IDLE_ROOM:
        return "the waiting room was idle too long";
    default:
        return {};
    }
}
} // namespace

WsConnection& Server::Impl::addConnection(tcp::socket socket, const std::string& address, ConnectionCaps::Ticket ticket)
{
    std::uint32_t idx;
    if (!freeSlots.empty()) {
        idx = freeSlots.back();
        freeSlots.pop_back();
    } else {
        idx = static_cast<std::uint32_t>(slots.size());
        slots.emplace_back();
    }
    Slot& slot = slots[idx];
    ++slot.gen;
    const ConnId id = (static_cast<ConnId>(slot.gen) << 32) | idx;
    slot.conn = std::make_shared<WsConnection>(std::move(socket), id, address, options.socket, metrics, *this,
                                               *sendPath, poller);
    slot.ticket = std::move(ticket);
    ++liveConnections;
    return *slot.conn;
}

// An HTTP session's upgrade: the room socket lives on the loop that owns its room.
void Server::Impl::upgraded(tcp::socket socket, std::string answer, std::string early, std::string target,
                            std::string address, ConnectionCaps::Ticket ticket)
{
    auto parsed = parseRoomTarget(target);
    const int owner = parsed ? group.ownerOf(normaliseRoomId(parsed->roomId)) : -1;
    if (owner >= 0 && owner != index)
        return handOver(owner, std::move(socket), std::move(answer), std::move(early), std::move(target),
                        std::move(address), std::move(ticket));
    startRoomSocket(std::move(socket), answer, early, target, address, std::move(ticket));
}

void Server::Impl::startRoomSocket(tcp::socket socket, const std::string& answer, const std::string& early,
                                   const std::string& target, const std::string& address, ConnectionCaps::Ticket ticket)
{
    WsConnection& conn = addConnection(std::move(socket), address, std::move(ticket));
    conn.start(answer, early, now());
    if (!conn.finished())
        onUpgraded(conn, target);
}

void Server::Impl::handOver(int loop, tcp::socket socket, std::string answer, std::string early, std::string target,
                            std::string address, ConnectionCaps::Ticket ticket)
{
    Impl& to = *group.loops[static_cast<std::size_t>(loop)];
    error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec)
        return;
    const int fd = socket.release(ec);
    if (ec)
        return;
    asio::post(to.io, [&to, fd, protocol, answer = std::move(answer), early = std::move(early),
                       target = std::move(target), address = std::move(address), ticket = std::move(ticket)]() mutable {
        tcp::socket s(to.io);
        error_code aec;
        s.assign(protocol, fd, aec);
        if (aec) {
            ::close(fd);
            return;
        }
        if (to.stopping)
            return; // the socket object closes the descriptor
        to.startRoomSocket(std::move(s), answer, early, target, address, std::move(ticket));
    });
}

// Upgrade done: claim the seat or answer JOIN_ERROR and close.
void Server::Impl::onUpgraded(WsConnection& conn, const std::string& targetText)
{
    const double t = now();
    std::string roomId;
    std::string error = matchmaker.claim(targetText, conn.id(), conn.address(), t, roomId);
    if (!error.empty()) {
        log("join refused from %s: %s", logAddress(conn.address()), error);
        conn.sendBinary(joinErrorFrame(error), t);
        conn.closeWith(protocol::CLOSE_NORMAL, {}, t);
        return;
    }
    conn.seat.roomId = roomId;
    conn.seat.joined = true;
    // The other loops' public matchmaking sees the connected player at once.
    if (group.loops.size() > 1)
        publish();
}

// One message: parse it and hand it to the room.
void Server::Impl::onWsMessage(WsConnection& conn, std::string_view payload, double t)
{
    if (!conn.seat.joined) {
        ++metrics.messagesIgnored;
        return;
    }
    // The room is looked up by id once, then again only after some room was forgotten.
    WsConnection::Seat& seat = conn.seat;
    if (seat.roomStamp != matchmaker.roomsForgotten()) {
        seat.room = matchmaker.room(seat.roomId);
        seat.roomStamp = matchmaker.roomsForgotten();
    }
    Room* room = seat.room;
    if (!room || room->phase() == Phase::Closed) {
        ++metrics.messagesIgnored;
        return;
    }
    ParseResult r = parseClientMessage(payload.data(), payload.size());
    if (r.command) {
        room->onCommand(conn.id(), *r.command, t);
        return;
    }
    ++metrics.messagesRejected;
    ++metrics.messagesIgnored;
    room->onRejected(conn.id(), t);
    log("ignored a message from %s: %s", logAddress(conn.address()), r.error);
    if (++conn.seat.badMessages > kMaxBadMessages) {
        log("closing %s: %s", logAddress(conn.address()), "too many malformed messages");
        room->onSocketClosed(conn.id(), t);
        conn.seat.joined = false;
        conn.closeWith(protocol::CLOSE_POLICY, "too many malformed messages", t);
    }
}

// The connection is gone: the room hears of it and the slot is freed after the
// current handler, so nothing that is still iterating (a room's flush, the sweep)
// sees its seat or its connection change under it.
void Server::Impl::onWsEnded(WsConnection& conn)
{
    const ConnId id = conn.id();
    asio::post(io, [this, id, joined = conn.seat.joined, roomId = conn.seat.roomId] {
        const std::size_t idx = static_cast<std::uint32_t>(id);
        if (idx >= slots.size() || slots[idx].gen != static_cast<std::uint32_t>(id >> 32) || !slots[idx].conn)
            return;
        if (joined) {
            if (Room* room = matchmaker.room(roomId))
                room->onSocketClosed(id, now());
        }
        slots[idx].conn.reset();
        slots[idx].ticket = {};
        freeSlots.push_back(static_cast<std::uint32_t>(idx));
        --liveConnections;
    });
}

void Server::Impl::send(ConnId conn, const Frame& frame)
{
    if (WsConnection* c = find(conn))
        c->sendBinary(*frame, now());
}

void Server::Impl::sendBatch(ConnId conn, const MessageBatch& batch)
{
    WsConnection* c = find(conn);
    if (!c)
        return;
    if (!batch.wire) {
        auto wire = std::make_shared<std::string>();
        std::size_t size = 0;
        for (const Frame& f : batch.messages)
            size += ws::headerSize<ws::Side::Server>(f->size()) + f->size();
        wire->reserve(size);
        for (const Frame& f : batch.messages)
            ws::appendFrame<ws::Side::Server>(*wire, ws::kBinary, *f);
        batch.wire = std::move(wire);
    }
    c->sendWire(batch.wire, static_cast<int>(batch.messages.size()), now());
}

void Server::Impl::closeWith(ConnId conn, std::uint16_t code)
{
    if (WsConnection* c = find(conn))
        c->closeWith(code, closeText(code), now());
}

} // namespace server
