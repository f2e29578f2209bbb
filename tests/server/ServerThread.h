// ServerThread: a real burrowrun-server on a free loopback port, run on its own
// thread for the protocol and attack tests, stopped cleanly at the end.
#pragma once

#include "server/Server.h"

#include <memory>
#include <thread>

namespace testclient {

class ServerThread {
public:
    explicit ServerThread(server::RoomSettings room, server::ServerOptions o = {}) : maps_(server::MapSet::loadDir("maps")) {
        o.port = 0;
        o.quiet = true;
        o.room = room;
        server_ = std::make_unique<server::Server>(o, maps_);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~ServerThread() { stop(); }
    void stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    unsigned short port() const { return server_->port(); }
    void requestStop() { server_->stop(); }

private:
    server::MapSet maps_;
    std::unique_ptr<server::Server> server_;
    std::thread thread_;
};

} // namespace testclient
