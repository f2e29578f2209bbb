// NetemProxy: a TCP proxy that makes a loopback connection look like a phone's
// network: a fixed delay each way, jitter that never reorders bytes, stalls on a share
// of the chunks, and blackouts (every connection cut, new ones refused) on request.
//
// Used by `burrowctl netem`, by tests and by the engine bench. It runs one thread of
// its own (start()/stop()); the settings may be changed and blackout() called from
// any thread. Randomness comes from a seed, so a run can be repeated.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace netem {

struct Conditions {
    double delayMs = 0;      // added to every chunk, each way
    double jitterMs = 0;     // plus a uniform 0..jitter (order kept: a chunk never passes an earlier one)
    double stallPercent = 0; // this share of the chunks ...
    double stallMs = 0;      // ... waits this much longer (and so does everything after it)
};

class NetemProxy {
public:
    // Listens on 127.0.0.1:listenPort (0: any free port) and forwards to toHost:toPort.
    NetemProxy(int listenPort, std::string toHost, int toPort, Conditions c, std::uint32_t seed = 1);
    ~NetemProxy();
    NetemProxy(const NetemProxy&) = delete;
    NetemProxy& operator=(const NetemProxy&) = delete;

    // Empty on success, else why it could not listen.
    std::string start();
    void stop();
    int port() const { return port_; }

    void setConditions(const Conditions& c);
    // Cuts every connection now (both sides see a reset) and refuses new ones for
    // `seconds`, as when the network drops.
    void blackout(double seconds);

    std::uint64_t connectionsAccepted() const { return accepted_; }
    std::uint64_t bytesForwarded() const { return forwarded_; }

private:
    struct Impl;
    void run();

    int listenPort_;
    std::string toHost_;
    int toPort_;
    int port_ = 0;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::uint32_t seed_;
    std::mutex mu_;
    Conditions conditions_;
    double blackoutUntil_ = 0; // steady seconds
    bool cutNow_ = false;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> accepted_{0}, forwarded_{0};
    std::thread thread_;
};

// Parses "PCT:MS" (for --loss-stall); false when malformed.
bool parseStall(const std::string& text, double& percent, double& ms);

} // namespace netem
