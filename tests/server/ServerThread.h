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
    explicit ServerThread(server::ServerOptions o) : maps_(server::MapSet::loadDir("maps")) {
        o.port = 0;
        o.quiet = !std::getenv("BURROW_TEST_LOG");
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

private:
    server::MapSet maps_;
    std::unique_ptr<server::Server> server_;
    std::thread thread_;
};

} // namespace testserver
