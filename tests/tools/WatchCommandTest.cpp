// `burrowctl watch` run as a program against the scripted peer: its lines, their
// order and its exit status.
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

using testsupport::hexBytes;
using testsupport::ScriptedPeer;
using testsupport::toHex;

namespace {

// Runs burrowctl watch as a child process on a second thread while the test thread plays the
// server through ScriptedPeer. A test answers the matchmaking request, waits for the WebSocket
// client, sends frames and then ends the room or lets the time run out. Only after that does it
// collect the Outcome, because the child's output is complete once its pipe closes. The checks
// cover line order, the error texts, and exit statuses 0, 1 and 2 for a normal end, a failed room
// and bad usage.
struct Outcome {
    std::string out;
    int status = -1;
};

std::string binDir()
{
    if (const char* dir = std::getenv("BURROW_BIN_DIR"))
        return dir;
    // A link that cannot be read gives an empty path here, not an exception.
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// Runs burrowctl watch on its own thread; the test drives the peer meanwhile.
class Watch {
public:
    explicit Watch(const std::string& args)
    {
        // The thread starts in the constructor body, after outcome_ and done_ are initialised;
        // started from the initialiser list, it could write to them before they exist, as thread_
        // is declared first. args is captured by value because the caller's string may be a
        // temporary.
        thread_ = std::thread([this, args] {
            const std::string command = binDir() + "/burrowctl watch " + args + " 2>/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            if (!pipe)
                return;
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                outcome_.out.append(buffer, n);
            const int raw = pclose(pipe);
            outcome_.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            // Set last, so a true done() means that the child has ended and outcome_ is complete.
            done_ = true;
        });
    }
    bool done() const { return done_; }
    // Joining comes before the read, so outcome_ needs no lock. The result is returned by value
    // because some tests call this on a temporary Watch. A second call would throw, as the thread
    // can be joined only once.
    Outcome finish()
    {
        thread_.join();
        return outcome_;
    }

private:
    std::thread thread_;
    Outcome outcome_;
    // Atomic because the test thread polls it while the runner thread is still working.
    std::atomic<bool> done_{false};
};

// The matchmaker's reply: processId and roomId form the WebSocket path /p1/r1, and sessionId
// becomes its query.
const std::string kAnswer = R"({"room":{"roomId":"r1","processId":"p1"},"sessionId":"s1"})";

} // namespace

TEST(WatchCommand, PrintsTheRoomsLifeInOrder)
{
    ScriptedPeer peer;
    // The shell strips the single quotes, so each JSON text arrives as one argument with its
    // double quotes intact.
    Watch watch(peer.endpoint() + " --create state_handler --options '{\"a\":1}' --name Bob"
                                  " --send '{\"x\":0.2}' --send '{\"say\":\"hi\"}' --seconds 30");
    auto req = peer.waitHttpRequest();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->target, "/matchmake/create/state_handler");
    EXPECT_EQ(req->body, "{\"a\":1}");
    peer.answerHttp(200, kAnswer);
    ASSERT_EQ(peer.waitWsClient(), "/p1/r1?sessionId=s1");
    peer.sendJoined();
    // MessagePack: 92 is an array of two, 0d the integer 13, and 81 a map with one entry, here
    // name = "Bob". The name goes out first, then the --send values in command-line order.
    EXPECT_EQ(toHex(*peer.waitFrame()), "92 0d 81 a4 6e 61 6d 65 a3 42 6f 62");
    // 0.2 travels as a 32-bit float, ca 3e 4c cc cd, in MessagePack's big-endian order; the floats
    // inside the state messages below are little-endian.
    EXPECT_EQ(toHex(*peer.waitFrame()), "92 0d 81 a1 78 ca 3e 4c cc cd");
    EXPECT_EQ(toHex(*peer.waitFrame()), "92 0d 81 a3 73 61 79 a2 68 69");
    peer.sendState(hexBytes("02 0A 00 01 A2 70 31 00 CA 00 00 C0 3F 03 A3 42 6F 62 05 01 C1 05 01"));
    peer.sendData(hexBytes("81 a1 78 01"));
    // Sets x of the player at index 00 to 2.0, which must give the "player p1 onChange x" line.
    peer.sendPatch(hexBytes("00 01 00 00 CA 00 00 00 40 C1"));
    peer.sendJoinError("late"); // after the join: the room's error listener
    peer.closeWs();
    const Outcome run = watch.finish();
    EXPECT_EQ(run.status, 0);

    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines.front(), "joined r1 s1");
    EXPECT_EQ(lines.back(), "left");
    // A line that is not found gets the index lines.size(). The last comparison below requires
    // every index to stay under that of "left", so a missing line breaks the chain instead of
    // passing unnoticed.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    const auto added = at("players onAdd p1");
    const auto message = at("message {\"x\":1}");
    const auto moved = at("player p1 onChange x");
    const auto error = at("error late");
    // Only the relative order is checked, as other event lines are printed in between.
    EXPECT_LT(added, message) << run.out;
    EXPECT_LT(message, moved) << run.out;
    EXPECT_LT(moved, error) << run.out;
    EXPECT_LT(error, static_cast<long>(lines.size()) - 1) << run.out;
}

TEST(WatchCommand, FailedJoinsExitWithOne)
{
    {
        ScriptedPeer peer;
        peer.answerHttp(200, kAnswer);
        Watch watch(peer.endpoint() + " --join-by-id r1 --seconds 30");
        // Matchmaking has succeeded at this point, so the refusal comes from the room itself.
        // Since the join never completed, neither "joined" nor "left" is printed.
        ASSERT_TRUE(peer.waitWsClient());
        peer.sendJoinError("room is full");
        const Outcome run = watch.finish();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "error room is full\n");
    }
    {
        ScriptedPeer peer;
        // The body is empty, so the message has to fall back on its own wording after the status
        // code.
        peer.answerHttp(500, "");
        const Outcome run = Watch(peer.endpoint() + " --join-or-create state_handler").finish();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "error Error 500 in request: the matchmaker failed without saying why\n");
    }
}

TEST(WatchCommand, ARoomThatEndsInErrorExitsWithOne)
{
    // Each case ends the joined room in its own way; the watch prints one error line,
    // then "left", and exits with 1.
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> end;
        std::string error;
    } cases[] = {
        {"server killed", [](ScriptedPeer& p) { p.dropWs(); },
         "error CONNECTION_FAILURE: the connection to 127.0.0.1:"},
        {"seat taken over", [](ScriptedPeer& p) { p.closeWs(4409); }, "error SEAT_TAKEN_OVER: "},
        {"odd close code", [](ScriptedPeer& p) { p.closeWs(4999); },
         "error CLOSED: the server closed the room's connection with code 4999"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer;
        peer.answerHttp(200, kAnswer);
        Watch watch(peer.endpoint() + " --join-by-id r1 --seconds 30");
        ASSERT_TRUE(peer.waitWsClient()) << c.name;
        peer.sendJoined();
        c.end(peer);
        const Outcome run = watch.finish();
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), 3u) << c.name << "\n" << run.out;
        EXPECT_EQ(lines[0], "joined r1 s1");
        EXPECT_EQ(lines[1].rfind(c.error, 0), 0u) << c.name << ": " << lines[1];
        EXPECT_EQ(lines[2], "left");
    }
}

TEST(WatchCommand, RefusesBadUsage)
{
    // No peer is running, so these must be refused on the arguments alone. The cases cover no
    // arguments, a wrong scheme, no way of joining, two ways at once, a --send that is an array or
    // has two entries, unusable --seconds values, a number beyond the float range (about 3.4e38)
    // and broken JSON.
    for (const char* args : {"", "http://h:1 --create x", "ws://h:1", "ws://h:1 --create a --join-by-id b",
                             "ws://h:1 --create a --send '[1]'", "ws://h:1 --create a --send '{\"a\":1,\"b\":\"c\"}'",
                             "ws://h:1 --create a --seconds soon", "ws://h:1 --create a --seconds inf",
                             "ws://h:1 --create a --seconds 1e300", "ws://h:1 --create a --send '{\"x\":1e300}'",
                             "ws://h:1 --create a --options '{'"}) {
        const Outcome run = Watch(args).finish();
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

TEST(WatchCommand, SecondsHoldWhileFramesPourIn)
{
    ScriptedPeer peer;
    peer.answerHttp(200, kAnswer);
    Watch watch(peer.endpoint() + " --join-by-id r1 --seconds 1");
    ASSERT_TRUE(peer.waitWsClient());
    peer.sendJoined();
    // Adds p1 with x 1, so that the patches below have an item at index 00 to change.
    peer.sendState(hexBytes("00 01 A2 70 31 00 01 C1"));
    // Patches pour in until the watch has ended (at most 60 batches: a watch that
    // ignores its --seconds fails here instead of running on).
    int batches = 0;
    while (!watch.done() && batches < 60) {
        for (int i = 0; i < 2000; ++i)
            peer.sendPatch(hexBytes("00 01 00 00 02 C1"));
        // With half a second per batch, 60 batches take at least 30 seconds, far above the one
        // second asked for, so a slow machine has room to spare.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ++batches;
    }
    const Outcome run = watch.finish();
    EXPECT_LT(batches, 60) << "burrowctl watch ran past its --seconds";
    EXPECT_EQ(run.status, 0);
    // How many patch lines get printed depends on timing, so only the first line is fixed.
    EXPECT_EQ(run.out.rfind("joined r1 s1\n", 0), 0u);
}
