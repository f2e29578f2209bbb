#include "net/Connection.h"
#include "net/ReadString.h"

#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using testsupport::hexBytes;
using testsupport::toHex;

namespace {
std::string hex(const std::string& s) { return toHex(testsupport::Bytes(s.begin(), s.end())); }
using FloatMap = std::map<std::string, float>;
using TextMap = std::map<std::string, std::string>;
} // namespace

TEST(Connection, EncodesEachMessageAsOneMsgpackArray)
{
    struct Case {
        std::string frame;
        const char* expected;
    } cases[] = {
        {Connection::encode(12), "91 0c"},
        {Connection::encode(13, FloatMap{{"x", 1.0f}}), "92 0d 81 a1 78 ca 3f 80 00 00"},
        {Connection::encode(13, TextMap{{"a", "b"}}), "92 0d 81 a1 61 a1 62"},
        {Connection::encode(13, FloatMap{}), "92 0d 80"},
        // Keys go out in byte order, whatever the insertion order; integral floats stay floats.
        {Connection::encode(13, FloatMap{{"y", -0.2f}, {"x", 3.0f}}),
         "92 0d 82 a1 78 ca 40 40 00 00 a1 79 ca be 4c cc cd"},
        // Shortest integer forms.
        {Connection::encode(-1), "91 ff"},
        {Connection::encode(-33), "91 d0 df"},
        {Connection::encode(200), "91 cc c8"},
        {Connection::encode(70000), "91 ce 00 01 11 70"},
        {Connection::encode(-40000), "91 d2 ff ff 63 c0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.frame), c.expected);

    // Strings of 32 bytes take the str8 form; 16 entries take map16.
    const std::string key(32, 'k');
    EXPECT_EQ(hex(Connection::encode(13, TextMap{{key, ""}})).substr(0, 17), "92 0d 81 d9 20 6b");
    FloatMap big;
    for (int i = 0; i < 16; ++i)
        big["k" + std::to_string(i + 10)] = 0;
    EXPECT_EQ(hex(Connection::encode(13, big)).substr(0, 14), "92 0d de 00 10");
}

TEST(Connection, RefusedStartClosesBeforeOpenReturns)
{
    Connection c("not-a-url");
    int closes = 0;
    int errors = 0;
    c.closeHandler = [&] { ++closes; };
    c.errorHandler = [&](const engine::WebSocket::ErrorKind&) { ++errors; };
    c.open();
    // Checked without running the main queue: closeHandler has to run inside open(), and the
    // refusal counts as a close, not as an error.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(c.socket, nullptr);
    EXPECT_EQ(c.getReadyState(), engine::WebSocket::ReadyState::CLOSED);
    c.send(12); // no socket: no effect
    c.close();
}

TEST(ReadString, CopiesLengthPrefixedText)
{
    const char msg[] = {10, 3, 'a', 'b', 'c', 0, 'z'};
    char* s = netsync_readstr(msg, 1);
    EXPECT_STREQ(s, "abc");
    delete[] s;
    s = netsync_readstr(msg, 5); // length byte 0
    EXPECT_STREQ(s, "");
    delete[] s;

    struct Case {
        std::vector<char> bytes;
        int offset;
        bool fits;
    } cases[] = {
        {{10, 3, 'a', 'b', 'c'}, 1, true},
        {{10, 0}, 1, true},
        {{10, 4, 'a', 'b', 'c'}, 1, false},             // runs past the frame
        {{10}, 1, false},                               // no length byte
        {{10, static_cast<char>(0x80), 'a'}, 1, false}, // 128 is no valid length
        {{10, static_cast<char>(0xff), 'a', 'b'}, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(netsync_strfits(c.bytes.data(), c.offset, int(c.bytes.size())), c.fits)
            << toHex({c.bytes.begin(), c.bytes.end()});
}

// Open, send and close belong to the thread that first used the connection; a call
// from another thread stops a build with assertions with the contract's name.
TEST(ConnectionDeathTest, CallFromAnotherThreadIsCaught)
{
#ifdef NDEBUG
    GTEST_SKIP() << "thread contracts are checked in builds with assertions";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Connection conn("ws://127.0.0.1:1/p/r");
    conn.close(); // no socket yet: nothing to close, but this thread now owns it
    conn.send(12);
    EXPECT_DEATH(std::thread([&] { conn.send(12); }).join(),
                 "Connection \\(main thread only\\) called from another thread");
    EXPECT_DEATH(std::thread([&] { conn.close(); }).join(),
                 "Connection \\(main thread only\\) called from another thread");
#endif
}
