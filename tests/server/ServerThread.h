// ServerThread: a real server on a free loopback port, run on its own thread for
// the length of a test and stopped cleanly at the end.
#pragma once

#include "server/Server.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace testserver {

class ServerThread {
public:
    explicit ServerThread(server::ServerOptions o) : maps_(server::loadMaps("maps"))
    {
        o.port = 0;
        o.quiet = !std::getenv("BURROW_TEST_LOG");
        server_ = std::make_unique<server::Server>(o, maps_);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~ServerThread() { stop(); }
    void stop()
    {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    // The room settings on top of the given options (protocol and attack tests).
    explicit ServerThread(const server::RoomSettings& room, server::ServerOptions o = {})
        : ServerThread(withRoom(std::move(o), room))
    {
    }
    unsigned short port() const { return server_->port(); }
    void requestStop() { server_->stop(); } // the server stops; its thread is joined later

private:
    static server::ServerOptions withRoom(server::ServerOptions o, const server::RoomSettings& room)
    {
        o.room = room;
        return o;
    }
    server::MapSet maps_;
    std::unique_ptr<server::Server> server_;
    std::thread thread_;
};

} // namespace testserver
