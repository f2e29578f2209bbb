// NetworkThread: the one thread that runs every socket of the engine.
//
// Used by the WebSocket and HTTP clients (engine/net); game code never touches it.
// The thread starts on first use and is stopped and joined when the program exits
// (static destruction), so sockets still open at exit are closed without leaks.
//
// Thread contract: start() and running() may be called from any thread. All socket
// work happens on the network thread; results reach the game only through
// engine::MainQueue, so nothing on the main thread ever blocks on the network.
#pragma once

namespace engine {

class NetworkThread {
public:
    // Starts the thread if it is not running yet (idempotent).
    static void start();
    static bool running();
};

} // namespace engine
