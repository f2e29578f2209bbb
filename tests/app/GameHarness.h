// GameHarness: the game running headless against a scripted peer, for the scene tests
// and the screenshot tool.
//
// Sets up a headless session (1080 x 1920 pixels by default), a scripted peer as the
// game server, ConfigUtil (endpoint = the peer) and a private store file; pumps frames
// and the main-thread queue while it waits for the peer; and tears everything down in
// the right order (scenes, then the session's rooms and clients, then the queue).
// Main thread only (the peer runs its own thread).
#pragma once

#include "tests/app/StateBytes.h"
#include "tests/support/ScriptedPeer.h"

#include "engine/ui/Headless.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class State;
template <class T>
class Room;

class GameHarness {
public:
    explicit GameHarness(int width = 1080, int height = 1920);
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    testsupport::ScriptedPeer peer;
    engine::HeadlessSession& session() { return *session_; }

    // Runs frames (and with them the main-thread queue) until done() holds or `timeout`
    // of wall-clock time has passed. Returns done()'s last value. The timeouts guard
    // against a hang, not a speed: full-size software frames under the sanitizers on
    // a busy machine take a scene switch past 10 s.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs frames until the running scene is `name`.
    bool waitScene(const std::string& name);

    // Peer events, pumping the game while they are awaited.
    std::optional<testsupport::HttpExchange> nextRequest(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<std::string> nextWsClient(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::optional<testsupport::Bytes> nextFrame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The next frame as hex ("" when none came within the timeout).
    std::string nextFrameHex(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The matchmaker's success answer for a room.
    static std::string matchAnswer(const std::string& roomId, const std::string& sessionId,
                                   const std::string& processId = "p1");

    // Joins a room through a new ConfigUtil client (no menu): answers the matchmaking
    // request, waits for the socket, confirms the join and makes the room current.
    // The request itself is returned in `request` when given.
    Room<State>* joinDirect(const std::string& roomId, const std::string& sessionId,
                            testsupport::HttpExchange* request = nullptr);

    // Sends a full state / a patch and pumps until the room has applied it.
    void sendState(const statebytes::Record& state);
    void sendPatch(const statebytes::Record& patch);

    const std::string& storeFile() const { return storeFile_; }

private:
    void pumpOnce();
    void waitApplied(std::size_t before);
    std::unique_ptr<engine::HeadlessSession> session_;
    std::string storeFile_;
};
