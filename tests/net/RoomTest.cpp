// Room's frame handling, driven directly with frames (no socket).
#include "net/Room.h"
#include "engine/core/Log.h"
#include "schema/State.h"

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

using testsupport::Bytes;
using testsupport::hexBytes;

namespace {

// Full state of the worked example: countdownTime 10, player p1 (x 1.5, "Bob", isWin), startGame.
const Bytes kSnapshot = hexBytes("02 0A 00 01 A2 70 31 00 CA 00 00 C0 3F 03 A3 42 6F 62 05 01 C1 05 01");
// p1.x = 2.0
const Bytes kPatch = hexBytes("00 01 00 00 CA 00 00 00 40 C1");

struct SpySerializer : Serializer<State> {
    State state;
    std::vector<std::string> calls;
    State* getState() override { return &state; }
    void setState(const char*, int n) override { calls.push_back("setState " + std::to_string(n)); }
    void patch(const char*, int n) override { calls.push_back("patch " + std::to_string(n)); }
    void teardown() override {}
    void handshake(const char*, int offset) override { calls.push_back("handshake " + std::to_string(offset)); }
};

class RoomFrames : public ::testing::Test {
protected:
    RoomFrames()
    {
        engine::setLogLevel(engine::LogLevel::Debug); // the per-patch lines too
        engine::setLogSink([this](const std::string& line) { log.push_back(line); });
        room.joinListener = [this] { events.push_back("join"); };
        room.leaveListener = [this] { events.push_back("leave"); };
        room.errorListener = [this](std::string e) { events.push_back("error " + e); };
        room.stateChangeListener = [this](State* s) {
            events.push_back(s == room.serializer->getState() ? "state" : "state of another record");
        };
    }
    ~RoomFrames() override
    {
        engine::setLogSink(nullptr);
        engine::setLogLevel(engine::LogLevel::Info);
    }

    void frame(const Bytes& b)
    {
        engine::WebSocket::Frame f;
        f.bytes = reinterpret_cast<const char*>(b.data());
        f.length = b.size();
        room._onMessage(f);
    }

    Room<State> room{"state_handler"};
    std::vector<std::string> events;
    std::vector<std::string> log;
};

} // namespace

TEST_F(RoomFrames, SnapshotThenPatchReachTheStateAndTheListener)
{
    frame({14});
    EXPECT_EQ(room.lastCode, 14);
    frame(kSnapshot);
    EXPECT_EQ(room.lastCode, 0);
    State* s = room.serializer->getState();
    EXPECT_EQ(s->countdownTime, 10);
    EXPECT_TRUE(s->startGame);
    ASSERT_EQ(s->players->items.size(), 1u);
    EXPECT_EQ(s->players->items["p1"]->name, "Bob");

    frame({15, 99}); // the extra byte of a control frame is ignored
    frame(kPatch);
    EXPECT_EQ(s->players->items["p1"]->x, 2.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"state", "state"}));
    EXPECT_EQ(log, (std::vector<std::string>{"Room: ROOM_STATE", "Room: ROOM_STATE_PATCH"}));
}

TEST_F(RoomFrames, ControlFramesAndTheirPayloads)
{
    SpySerializer spy;
    room.serializer = &spy;
    const Bytes frames[] = {
        {0}, // no meaning: nothing
        {},  // empty: ignored
        {7},
        {14}, // unknown code: its payload (here a 14) is dropped
        {13},
        {0x81, 0xa1, 0x78, 0x01},     // ROOM_DATA without messageListener: not parsed
        {10, 0},                      // joined, no handshake
        {10, 3, 'a', 'b', 'c'},       // joined, no handshake
        {10, 3, 'a', 'b', 'c', 0x42}, // joined, handshake at 5
        {11, 4, 'o', 'o', 'p', 's'},  // join error
        {12},                         // LEAVE_ROOM without roomId: leaveListener
        {16},
        {14}, // a code above 15 waits one frame, then that frame is dropped
        {14},
        {1, 2, 3}, // and the machine expects control frames again
    };
    for (const auto& f : frames)
        frame(f);
    EXPECT_EQ(room.joinText, "abc");
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"handshake 5", "setState 3"}));
    EXPECT_EQ(events, (std::vector<std::string>{"join", "join", "join", "error oops", "leave", "state"}));
    EXPECT_EQ(room.lastCode, 0);
}

TEST_F(RoomFrames, MalformedFramesAreRefusedWithAClearError)
{
    const Bytes frames[] = {
        {11, 9, 'x'},    // JOIN_ERROR text runs past the frame
        {11},            // no length byte
        {10, 0x90, 'x'}, // ROOM_JOINED with a length of 144
        {10, 5, 'a'},    // ROOM_JOINED text runs past the frame
    };
    for (const auto& f : frames)
        frame(f);
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(events[i], "error The server refused the join with a malformed JOIN_ERROR message");
    for (int i = 2; i < 4; ++i)
        EXPECT_EQ(events[i], "error The server sent a malformed ROOM_JOINED message; the room was not joined");
    EXPECT_TRUE(room.joinText.empty());

    // A snapshot the decoder rejects: logged and reported, no state change, no crash.
    events.clear();
    frame({14});
    frame({0x7f, 0x01});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("error The server sent a malformed room state: ", 0), 0u) << events[0];
    EXPECT_EQ(room.lastCode, 0);
    EXPECT_EQ(log.back().rfind("Room: malformed ROOM_STATE dropped", 0), 0u) << log.back();
}

// A server that keeps sending what the client cannot read: the first malformed
// states are reported one by one, the fifth malformed message closes the room, and
// nothing the server sends afterwards is reported or logged.
TEST_F(RoomFrames, AFewMalformedMessagesCloseTheRoom)
{
    room.messageListener = [this](msgpack::object) { events.push_back("message"); };
    for (int i = 0; i < 2; ++i) {
        frame({15});
        frame({0x7f, 0x01}); // a malformed patch: reported
        frame({13});
        frame({0xc1}); // a malformed data message: logged only
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(room.protocolError);
    frame({14});
    frame({0x7f, 0x01}); // the fifth: the room closes
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].rfind("error PROTOCOL_ERROR: the server sent 5 messages this client cannot read; the room "
                              "was closed (the last: The server sent a malformed room state: ",
                              0),
              0u)
        << events[2];
    EXPECT_TRUE(room.protocolError);
    EXPECT_TRUE(room.endedInError());
    const std::size_t logged = log.size();
    for (int i = 0; i < 100; ++i) {
        frame({15});
        frame({0x7f, 0x01});
    }
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(log.size(), logged);
}

TEST_F(RoomFrames, DataMessagesAreDecodedWithinLimits)
{
    std::vector<std::string> messages;
    room.messageListener = [&](msgpack::object o) {
        std::ostringstream s;
        s << o;
        messages.push_back(s.str());
    };
    frame({13});
    frame({0x81, 0xa1, 0x78, 0x01}); // {"x": 1}
    frame({13});
    frame({0xdc, 0xff, 0xff}); // array16 of 65535 elements with none present
    frame({13});
    frame({0xdd, 0x7f, 0xff, 0xff, 0xff}); // array32 far above the limit
    frame({13});
    frame({});   // nothing at all
    frame({14}); // still reading control frames
    frame({});
    EXPECT_EQ(messages, std::vector<std::string>{"{\"x\":1}"});
    EXPECT_EQ(events, std::vector<std::string>{"state"});
}

TEST_F(RoomFrames, ListenersMayReplaceThemselvesAndSocketEventsBecomeTexts)
{
    int first = 0, second = 0;
    room.joinListener = [&] {
        ++first;
        room.joinListener = [&] { ++second; }; // destroys the running listener's original
        room.errorListener = nullptr;
    };
    frame({10, 0});
    frame({10, 0});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    room.errorListener = [this](std::string e) { events.push_back("error " + e); };
    room._onError(engine::WebSocket::ErrorKind::TIME_OUT);
    room._onError(engine::WebSocket::ErrorKind::CONNECTION_FAILURE);
    room._onError(engine::WebSocket::ErrorKind::UNKNOWN);
    room._onClose();
    EXPECT_EQ(events,
              (std::vector<std::string>{"error TIME_OUT", "error CONNECTION_FAILURE", "error UNKNOWN", "leave"}));
}
