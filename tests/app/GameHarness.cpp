#include "tests/app/GameHarness.h"

#include "engine/core/MainQueue.h"
#include "engine/ui/Ads.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Store.h"
#include "net/Client.h"
#include "net/Room.h"
#include "scenes/GameScenes.h"
#include "scenes/kit/ConfigUtil.h"
#include "schema/State.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The process id separates test processes running side by side, and the counter separates
// harnesses within one process. Just the folder is created here, not the file.
std::string freshStoreFile()
{
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::temp_directory_path() / "burrowrun-game-tests";
    std::filesystem::create_directories(dir);
    return (dir / ("store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".json")).string();
}

// Counts the room's state applications, whichever listener the scenes installed.
std::size_t& appliedCount()
{
    // The count is shared by all harnesses and never reset, so callers compare it with a value
    // taken before sending, not with zero.
    static std::size_t count = 0;
    return count;
}

} // namespace

GameHarness::GameHarness(int width, int height)
{
    session_ = std::make_unique<engine::HeadlessSession>(width, height);
    // The game's own design resolution, as the application sets it at launch.
    ConfigUtil::applyDesignResolution(session_->director()->getOpenGLView());
    storeFile_ = freshStoreFile();
    engine::Store::getInstance()->setPath(storeFile_);
    engine::clearMessageBoxHistory();
    ConfigUtil::init();
    // The scenes open one another as the program has them do.
    gamescenes::install();
    ConfigUtil::endpoint = peer.endpoint();
}

GameHarness::~GameHarness()
{
    session_.reset();
    ConfigUtil::releaseSession();
    // Cleared after scenes and session are gone, so that work they left in the queue cannot run
    // later against destroyed objects.
    engine::MainQueue::instance().clear();
    engine::Store::destroyInstance();
    // The file may never have been written, and a destructor must not throw, so the result of the
    // removal is dropped.
    std::error_code ignored;
    std::filesystem::remove(storeFile_, ignored);
    engine::clearMessageBoxHistory();
    engine::Ads::reset();
}

void GameHarness::pumpOnce()
{
    engine::MainQueue::instance().waitAndRun(2ms);
    session_->frames(1);
}

bool GameHarness::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the first pump, so one that already holds costs no frame.
    // After the deadline it is tested once more, which catches a change made by the last pump.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        pumpOnce();
    }
    return true;
}

bool GameHarness::waitScene(const std::string& name)
{
    return pumpUntil([&] { return session_->sceneName() == name; });
}

std::optional<testsupport::HttpExchange> GameHarness::nextRequest(std::chrono::milliseconds timeout)
{
    std::optional<testsupport::HttpExchange> got;
    // The peer is polled for 1 ms at a time so the game keeps running in between; a longer wait
    // here would stall the very client that has to send the request.
    pumpUntil([&] { return (got = peer.waitHttpRequest(1ms)).has_value(); }, timeout);
    return got;
}

std::optional<std::string> GameHarness::nextWsClient(std::chrono::milliseconds timeout)
{
    std::optional<std::string> got;
    pumpUntil([&] { return (got = peer.waitWsClient(1ms)).has_value(); }, timeout);
    return got;
}

std::optional<testsupport::Bytes> GameHarness::nextFrame(std::chrono::milliseconds timeout)
{
    std::optional<testsupport::Bytes> got;
    pumpUntil([&] { return (got = peer.waitFrame(1ms)).has_value(); }, timeout);
    return got;
}

std::string GameHarness::nextFrameHex(std::chrono::milliseconds timeout)
{
    auto frame = nextFrame(timeout);
    return frame ? testsupport::toHex(*frame) : std::string();
}

std::string GameHarness::matchAnswer(const std::string& roomId, const std::string& sessionId,
                                     const std::string& processId)
{
    return R"({"room":{"roomId":")" + roomId + R"(","processId":")" + processId + R"("},"sessionId":")" + sessionId +
           R"("})";
}

Room<State>* GameHarness::joinDirect(const std::string& roomId, const std::string& sessionId,
                                     testsupport::HttpExchange* request)
{
    Room<State>* joined = nullptr;
    bool answered = false;
    // The answer is queued before the request exists, so the peer can reply as soon as it arrives.
    peer.answerHttp(200, matchAnswer(roomId, sessionId));
    ConfigUtil::newClient()->create<State>("state_handler", nullptr, [&](std::string error, Room<State>* room) {
        answered = true;
        if (error.empty())
            joined = room;
    });
    auto req = nextRequest();
    if (request && req)
        *request = *req;
    if (!nextWsClient())
        return nullptr;
    peer.sendJoined();
    // The callback runs for a failed join too, which ends the wait but leaves joined null, so no
    // room is made current.
    pumpUntil([&] { return answered; });
    if (joined)
        ConfigUtil::setRoom(joined);
    return joined;
}

void GameHarness::waitApplied(std::size_t before)
{
    pumpUntil([&] { return appliedCount() > before; });
}

void GameHarness::sendState(const statebytes::Record& state)
{
    // Wrap the scene's listener so the harness sees when the state has been applied.
    Room<State>* room = ConfigUtil::room;
    const std::size_t before = appliedCount();
    auto inner = room->stateChangeListener;
    room->stateChangeListener = [room, inner](State* s) {
        ++appliedCount();
        // Replacing the listener destroys the lambda that is running, along with its captured
        // inner. The local copy survives that and is what gets called afterwards.
        auto keep = inner;
        room->stateChangeListener = keep; // the scene's own listener again
        if (keep)
            keep(s);
    };
    peer.sendState(state.bytes());
    waitApplied(before);
}

void GameHarness::sendPatch(const statebytes::Record& patch)
{
    Room<State>* room = ConfigUtil::room;
    // Read before the patch is sent, as the wait needs a later value. The counter rises before the
    // scene's listener runs, but both happen within one pump, so the wait sees it after the
    // listener has returned.
    const std::size_t before = appliedCount();
    auto inner = room->stateChangeListener;
    room->stateChangeListener = [room, inner](State* s) {
        ++appliedCount();
        auto keep = inner;
        room->stateChangeListener = keep;
        if (keep)
            keep(s);
    };
    peer.sendPatch(patch.bytes());
    waitApplied(before);
}
