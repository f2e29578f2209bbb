// CeilingSender: the bare sender the server benchmark measures ours against. It
// takes the same load clients in the same rooms of five, reads their frames, and
// every patch period sends each room one buffer holding both frames of a patch of
// the same size as our server's (carrying the room's move tokens, so the clients
// time it the same way), batched with io_uring: no matchmaking, no rules, no
// state. Like ours it skips a tick with nothing new: after a move a room always
// gets the next patch, otherwise as many as ours sent. One thread.
#pragma once

#include <cstddef>
#include <memory>

namespace bench {

class CeilingSender {
public:
    // patchBytes: the payload size of each patch; share: the part of a room's ticks
    // that carry a patch (besides every tick after a move); rate: ticks per second.
    CeilingSender(std::size_t patchBytes, double share = 1, int rate = 20);
    ~CeilingSender();
    unsigned short port() const;
    void run();                   // on the calling thread, until stop()
    void stop();                  // any thread
    const char* sendPath() const; // "io_uring" or "plain send()"

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace bench
