// EchoServer: the ceiling for the server benchmark: a plain Boost.Beast WebSocket
// server that sends every message straight back, on one thread.
#pragma once

#include <memory>

namespace bench {

class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    unsigned short port() const;
    void run();  // on the calling thread, until stop()
    void stop(); // any thread

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace bench
