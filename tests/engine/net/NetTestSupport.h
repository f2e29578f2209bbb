// Helpers for the engine network tests: pumping the main queue and recording
// WebSocket notifications. Test thread = main thread.
#pragma once

#include "engine/core/MainQueue.h"
#include "engine/net/WebSocket.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

inline bool pumpUntil(const std::function<bool()>& done) { return engine::MainQueue::instance().runUntil(done, 10s); }

// Records notifications as short strings: "open", "frame b 01 02", "error TIME_OUT", "close".
struct Recorder : engine::WebSocket::Listener {
    std::vector<std::string> events;
    engine::WebSocket* socket = nullptr;
    bool closed = false;
    bool offMainThread = false;
    std::thread::id mainThread = std::this_thread::get_id();

    void note(std::string e)
    {
        if (std::this_thread::get_id() != mainThread)
            offMainThread = true;
        events.push_back(std::move(e));
    }
    void onOpened(engine::WebSocket*) override { note("open"); }
    void onFrame(engine::WebSocket*, const engine::WebSocket::Frame& f) override
    {
        note(std::string(f.binary ? "frame b " : "frame t ") + std::string(f.bytes, f.length));
    }
    void onError(engine::WebSocket*, const engine::WebSocket::ErrorKind& k) override
    {
        note(std::string("error ") + engine::toString(k));
    }
    void onClosed(engine::WebSocket* ws) override
    {
        note("close");
        closed = true;
        delete ws; // as the WebSocket expects of its listener
        socket = nullptr;
    }
    ~Recorder() override { delete socket; }

    bool start(const std::string& url, const std::string& caFile = "")
    {
        socket = new engine::WebSocket;
        return socket->start(this, url, nullptr, caFile);
    }
    bool waitOpen()
    {
        return pumpUntil([&] { return !events.empty(); }) && events.front() == "open";
    }
    bool waitClosed()
    {
        return pumpUntil([&] { return closed; });
    }
};

} // namespace nettest
