// CeilingSender: the bare sender the server benchmark measures ours against. It
// takes the same load clients in the same rooms of five, reads their frames, and
// every patch period sends each room one buffer holding both frames of a patch of
// the same size as our server's (carrying the room's move tokens, so the clients
// time it the same way), batched with io_uring: no matchmaking, no rules, no
// state. One thread.
#pragma once

#include <cstddef>
#include <memory>

namespace bench {

class CeilingSender {
public:
    // patchBytes: the payload size of each patch; rate: patches per second.
    CeilingSender(std::size_t patchBytes, int rate = 20);
    ~CeilingSender();
    unsigned short port() const;
    void run();  // on the calling thread, until stop()
    void stop(); // any thread
    const char* sendPath() const; // "io_uring" or "plain send()"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace bench
