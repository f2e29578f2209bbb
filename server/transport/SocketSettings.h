// SocketSettings: the limits of one room socket after the handshake: liveness
// (pings, silence, stalled writes), the frame and byte budget, the write queue.
//
// Part of ServerOptions; every room connection reads it. Tests shrink the times so
// the liveness and flood cases run in well under a second. Plain data.
#pragma once

#include <cstddef>

namespace server {

struct SocketSettings {
    double pingSeconds = 12;      // a ping goes out this often
    double silentSeconds = 25;    // no byte from the client this long: the socket is dropped
    double writeStallSeconds = 5; // queued bytes that make no progress this long: dropped
    double closeSeconds = 1;      // a close handshake the client does not finish in this time is cut
    double frameSeconds = 10;     // a frame begun must be complete this soon, however its bytes trickle in

    // Every frame, control and continuation frames too, counts against a budget per
    // window. Frames past it are dropped unread; a socket over it for overWindows
    // windows in a row is closed with 1008.
    double budgetWindowSeconds = 1;
    int framesPerWindow = 120; // an honest client sends up to about 60 moves a second
    std::size_t bytesPerWindow = 32 * 1024;
    int overWindows = 3;

    std::size_t maxQueuedBytes = 512 * 1024; // a client this far behind is dropped
    int sendBufferBytes = 0;                 // SO_SNDBUF of each room socket; 0 keeps the system's
};

} // namespace server
