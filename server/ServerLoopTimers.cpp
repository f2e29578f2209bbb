// One loop's life: its send path, the tick timer that drives its rooms, the sweep
// over its room sockets' deadlines, the signals (first loop), and the shutdown
// that closes every room and socket before the loop stops.
#include "server/ServerLoop.h"

#include "server/ServerLog.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Sleep until the next phase bucket of rooms is due.
void Server::Impl::doTick()
{
    using namespace std::chrono;
    const auto due =
        steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(matchmaker.nextDue())));
    nextTick = std::max(due, steady_clock::now());
    timer.expires_at(nextTick);
    timer.async_wait(beast::bind_front_handler(&Impl::onTick, this));
}

// Advance the rooms that are due and send their patches.
void Server::Impl::onTick(error_code ec)
{
    if (ec || stopping)
        return;
    auto t0 = std::chrono::steady_clock::now();
    matchmaker.tick(now());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    metrics.tickSeconds += took;
    metrics.lastTickSeconds = took;
    metrics.observeTick(took);
    // What a loop publishes is read by the other loops and cluster mode: a lone
    // loop outside a cluster has no reader. Room descriptions for the cluster go out
    // a few times per patch period; the loops' free seats and counts a few times a
    // second (each request publishes what it changed at once, and a seat sought on a
    // loop whose room filled meanwhile is made on the player's own loop).
    const unsigned publishEvery = group.describeRooms ? 10 : 40;
    if ((group.loops.size() > 1 || group.describeRooms) && ++ticksSincePublish >= publishEvery)
        publish();
    doTick();
}

// Check the room sockets' liveness a few times per the shortest of their limits.
// Each wake-up checks one slice of the table, so that every socket is still seen
// once per pass without one long pause over thousands of them (which would hold
// back the rooms' patches due meanwhile).
void Server::Impl::doSweep()
{
    const SocketSettings& s = options.socket;
    double every = std::min({s.pingSeconds, s.silentSeconds, s.writeStallSeconds, s.closeSeconds, s.frameSeconds}) / 5;
    every = std::clamp(every, 0.005, 0.5);
    const double slice = std::max(every / kSweepSlices, 0.001);
    sweepTimer.expires_after(std::chrono::microseconds(static_cast<long>(slice * 1e6)));
    sweepTimer.async_wait(beast::bind_front_handler(&Impl::onSweep, this));
}

// Pings, silent sockets, stalled writes, unanswered closes.
void Server::Impl::onSweep(error_code ec)
{
    if (ec)
        return;
    const double t = now();
    // Slices run many times a second; a gap of seconds means this loop did not run
    // (SIGSTOP, a paused VM), which no socket is to blame for.
    if (lastSweep > 0 && t - lastSweep > kPauseGapSeconds) {
        serverLog("event loop %d did not run for %.1f s; its sockets' deadlines move on by as much", index,
                  t - lastSweep);
        for (Slot& slot : slots)
            if (slot.conn)
                slot.conn->pausedFor(t - lastSweep);
    }
    lastSweep = t;
    const std::size_t n = slots.size();
    for (std::size_t k = 0, slice = (n + kSweepSlices - 1) / kSweepSlices; k < slice; ++k) {
        if (sweepNext >= n)
            sweepNext = 0;
        if (WsConnection* c = slots[sweepNext].conn.get())
            c->sweep(t);
        ++sweepNext;
    }
    doSweep();
}

// Stop request (loop 0): no new connections, then every loop closes its rooms.
void Server::Impl::shutdown()
{
    if (stopping)
        return;
    error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    signals.cancel();
    if (cluster)
        cluster->stop();
    for (Impl* l : group.loops)
        if (l != this)
            asio::post(l->io, [l] { l->shutdownLoop(); });
    shutdownLoop();
}

void Server::Impl::shutdownLoop()
{
    if (stopping)
        return;
    stopping = true;
    log("shutting down: closing %s rooms%s", std::to_string(matchmaker.roomCount()));
    timer.cancel();
    sweepTimer.cancel();
    matchmaker.shutdown(); // queues the closing handshakes
    const double t = now();
    for (Slot& slot : slots) // sockets outside a room (a refused join still closing)
        if (slot.conn)
            slot.conn->closeWith(protocol::CLOSE_GOING_AWAY, {}, t);
    // Sockets that do not finish closing in time are cut.
    stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    waitClosed();
}

// Stop the loop once every connection has finished closing, or at the deadline.
void Server::Impl::waitClosed()
{
    if (liveConnections == 0 || std::chrono::steady_clock::now() >= stopDeadline) {
        io.stop();
        return;
    }
    timer.expires_after(std::chrono::milliseconds(20));
    timer.async_wait([this](error_code) { waitClosed(); });
}

// Wait for SIGTERM or SIGINT.
void Server::Impl::doSignals() { signals.async_wait(beast::bind_front_handler(&Impl::onSignal, this)); }

// In a cluster the first SIGTERM drains: the node leaves the picks and stops once
// its matches are over. SIGINT, a second SIGTERM, or any signal outside a cluster
// closes at once.
void Server::Impl::onSignal(error_code ec, int signal)
{
    if (ec)
        return;
    if (cluster && signal == SIGTERM && !cluster->draining()) {
        cluster->drain([this] { shutdown(); });
        return doSignals();
    }
    shutdown();
}

// Picks the send path on the loop's thread, where its ring must live.
void Server::Impl::chooseSendPath()
{
    std::string mode = options.sendPath;
    if (const char* env = std::getenv("BURROW_SEND_PATH"); env && *env)
        mode = env;
    if (mode != "plain") {
        std::string why;
        uringSend = UringSendPath::create(io, why);
        if (uringSend)
            sendPath = uringSend.get();
        else
            sendPathNote = why;
    }
    if (index == 0)
        serverLog("room sockets written with %s%s%s%s (%zu event loops)", sendPath->name(),
                  sendPathNote.empty() ? "" : " (", sendPathNote.c_str(), sendPathNote.empty() ? "" : ")",
                  group.loops.size());
}

// One loop on the calling thread: its send path (its ring is made here), its tick
// and sweep timers, until it is stopped.
void Server::Impl::runLoop()
{
    chooseSendPath();
    nextTick = std::chrono::steady_clock::now();
    doTick();
    doSweep();
    io.run();
}

// After every loop stopped: cut the connections that did not finish closing, and
// let their handlers run out.
void Server::Impl::finishLoop()
{
    for (Slot& slot : slots)
        if (slot.conn)
            slot.conn->cut();
    io.restart();
    io.poll();
    slots.clear();
}

} // namespace server
