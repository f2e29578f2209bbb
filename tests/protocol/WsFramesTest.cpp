// The frame codec on both sides: what one side writes the other reads back, in every
// length form, whole and in any chunking; fragments and control frames between them;
// every broken form refused with its close code, and frames the peer may not send
// (an unmasked client frame, a masked server frame) refused by the reader.
#include "protocol/WsFrames.h"
#include "tests/protocol/WsTestFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace protocol;
using namespace protocol::ws;
using wstest::clientFrame;

namespace {

using ServerReader = FrameReader<Side::Server>;
using ClientReader = FrameReader<Side::Client>;
using Kind = ServerReader::Event::Kind;

struct Seen {
    Kind kind;
    std::string payload;
    std::uint16_t code;
    std::size_t wireBytes;
};

// Feeds the bytes in chunks of `chunk` and collects every event.
template <Side S>
std::vector<Seen> read(const std::string& bytes, std::size_t chunk = 0, std::size_t maxMessage = 2048)
{
    FrameReader<S> r(maxMessage);
    std::vector<Seen> out;
    if (chunk == 0)
        chunk = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        r.feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        for (auto e = r.next(); e.kind != FrameReader<S>::Event::Kind::None; e = r.next())
            out.push_back({static_cast<Kind>(static_cast<int>(e.kind)), std::string(e.payload), e.code, e.wireBytes});
    }
    return out;
}

// A server frame as written by hand, not by the codec.
std::string serverFrame(std::uint8_t first, const std::string& payload)
{
    std::string f(1, static_cast<char>(first));
    f.push_back(static_cast<char>(payload.size()));
    return f + payload;
}

std::string bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 31 + 7);
    return s;
}

} // namespace

TEST(WsFrames, ServerReadsClientMessagesFragmentsAndControlFramesInAnyChunking)
{
    const std::string big(300, 'b'); // 16-bit length form
    const std::string wire =
        clientFrame(kBinary, "\x91\x0c") + clientFrame(kBinary, "ab", false) + clientFrame(kPing, "hi") +
        clientFrame(kContinuation, "", false) + clientFrame(kContinuation, "cd") + clientFrame(kText, "h\xc3\xa9") +
        clientFrame(kBinary, big) + clientFrame(kPong, "") + clientFrame(kClose, wstest::closePayload(1000, "bye"));
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        auto ev = read<Side::Server>(wire, chunk);
        ASSERT_EQ(ev.size(), 9u) << chunk;
        EXPECT_EQ(ev[0].kind, Kind::Message);
        EXPECT_EQ(ev[0].payload, "\x91\x0c");
        EXPECT_EQ(ev[0].wireBytes, 8u);
        EXPECT_EQ(ev[1].kind, Kind::Fragment);
        EXPECT_EQ(ev[2].kind, Kind::Ping);
        EXPECT_EQ(ev[2].payload, "hi");
        EXPECT_EQ(ev[3].kind, Kind::Fragment); // an empty continuation is still a frame
        EXPECT_EQ(ev[4].kind, Kind::Message);
        EXPECT_EQ(ev[4].payload, "abcd");
        EXPECT_EQ(ev[5].payload, "h\xc3\xa9");
        EXPECT_EQ(ev[6].payload, big);
        EXPECT_EQ(ev[6].wireBytes, 4u + 4u + 300u);
        EXPECT_EQ(ev[7].kind, Kind::Pong);
        EXPECT_EQ(ev[8].kind, Kind::Close);
        EXPECT_EQ(ev[8].code, 1000);
        EXPECT_EQ(ev[8].payload, "bye");
    }
    auto bare = read<Side::Server>(clientFrame(kClose, ""));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].code, CLOSE_NO_STATUS);
}

TEST(WsFrames, EachSideReadsWhatTheOtherWritesInEveryLengthForm)
{
    std::vector<std::string> sent;
    std::string toClient, toServer;
    std::uint32_t mask = 0xA1B2C3D4u;
    for (std::size_t n : {0u, 1u, 125u, 126u, 65535u, 65536u, 70000u}) {
        sent.push_back(bytes(n));
        appendFrame<Side::Server>(toClient, kBinary, sent.back());
        appendFrame<Side::Client>(toServer, kBinary, sent.back(), mask);
        mask = mask * 2654435761u + 1;
    }
    EXPECT_EQ(toClient.size(), toServer.size() - 4 * sent.size()); // the mask keys
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        for (const auto& ev :
             {read<Side::Client>(toClient, chunk, 1 << 20), read<Side::Server>(toServer, chunk, 1 << 20)}) {
            std::vector<std::string> got;
            for (const Seen& s : ev) {
                EXPECT_EQ(s.kind, Kind::Message);
                got.push_back(s.payload);
            }
            EXPECT_EQ(got, sent) << "chunks of " << chunk;
        }
    }
    EXPECT_EQ(headerSize<Side::Server>(70000), 10u);
    EXPECT_EQ(headerSize<Side::Client>(100), 6u);
}

TEST(WsFrames, TheClientReadsFragmentsAroundAPingAndACloseFrame)
{
    std::string wire = serverFrame(0x02, "abc");                   // binary, not final
    wire += serverFrame(0x89, "p");                                // ping between the fragments
    wire += serverFrame(0x80, "de");                               // final continuation
    wire += closeFrame<Side::Server>(4409, std::string(200, 'r')); // the reason cut to fit
    auto ev = read<Side::Client>(wire, 1);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, Kind::Fragment);
    EXPECT_EQ(ev[1].kind, Kind::Ping);
    EXPECT_EQ(ev[1].payload, "p");
    EXPECT_EQ(ev[2].kind, Kind::Message);
    EXPECT_EQ(ev[2].payload, "abcde");
    EXPECT_EQ(ev[3].kind, Kind::Close);
    EXPECT_EQ(ev[3].code, CLOSE_SEAT_TAKEN_OVER);
    EXPECT_EQ(ev[3].payload.size(), 123u);
}

TEST(WsFrames, BrokenStreamsEndWithTheirCloseCodeOnEitherSide)
{
    std::string len16Short = clientFrame(kBinary, std::string(200, 'x'));
    len16Short[1] = static_cast<char>(0x80 | 126);
    len16Short[2] = 0;
    len16Short[3] = 5; // 5 in the 16-bit form
    struct Case {
        const char* what;
        Side reader;
        std::string bytes;
        std::uint16_t code;
    };
    const std::vector<Case> cases = {
        {"unmasked client frame", Side::Server, clientFrame(kBinary, "x", true, false), CLOSE_PROTOCOL_ERROR},
        {"masked server frame", Side::Client, clientFrame(kBinary, "x"), CLOSE_PROTOCOL_ERROR},
        {"reserved bit", Side::Server, clientFrame(kBinary, "x", true, true, 0x40), CLOSE_PROTOCOL_ERROR},
        {"reserved bit from a server", Side::Client, serverFrame(0xC2, "x"), CLOSE_PROTOCOL_ERROR},
        {"unknown opcode", Side::Server, clientFrame(0x3, "x"), CLOSE_PROTOCOL_ERROR},
        {"lone continuation", Side::Server, clientFrame(kContinuation, "x"), CLOSE_PROTOCOL_ERROR},
        {"lone continuation from a server", Side::Client, serverFrame(0x80, "x"), CLOSE_PROTOCOL_ERROR},
        {"message inside a message", Side::Server, clientFrame(kBinary, "a", false) + clientFrame(kBinary, "b"),
         CLOSE_PROTOCOL_ERROR},
        {"fragmented ping", Side::Server, clientFrame(kPing, "x", false), CLOSE_PROTOCOL_ERROR},
        {"long ping", Side::Server, clientFrame(kPing, std::string(126, 'p')), CLOSE_PROTOCOL_ERROR},
        {"one-byte close", Side::Server, clientFrame(kClose, "x"), CLOSE_PROTOCOL_ERROR},
        {"bad close code", Side::Server, clientFrame(kClose, wstest::closePayload(1005)), CLOSE_PROTOCOL_ERROR},
        {"close reason not UTF-8", Side::Server, clientFrame(kClose, wstest::closePayload(1000, "\xff")),
         CLOSE_INVALID_DATA},
        {"text not UTF-8", Side::Server, clientFrame(kText, "\xc3\x28"), CLOSE_INVALID_DATA},
        {"text not UTF-8 from a server", Side::Client, serverFrame(0x81, "\xc3\x28"), CLOSE_INVALID_DATA},
        {"overlong UTF-8", Side::Server, clientFrame(kText, "\xc0\xaf"), CLOSE_INVALID_DATA},
        {"non-minimal length", Side::Server, len16Short, CLOSE_PROTOCOL_ERROR},
        {"message too big", Side::Server, clientFrame(kBinary, std::string(2049, 'x')), CLOSE_TOO_BIG},
        {"fragments too big", Side::Server,
         clientFrame(kBinary, std::string(1500, 'x'), false) + clientFrame(kContinuation, std::string(1500, 'x')),
         CLOSE_TOO_BIG},
    };
    for (const Case& c : cases) {
        const std::string after = c.reader == Side::Server ? clientFrame(kBinary, "after") : serverFrame(0x82, "after");
        auto ev = c.reader == Side::Server ? read<Side::Server>(c.bytes + after) : read<Side::Client>(c.bytes + after);
        ASSERT_FALSE(ev.empty()) << c.what;
        EXPECT_EQ(ev.back().kind, Kind::Error) << c.what; // and nothing after it
        EXPECT_EQ(ev.back().code, c.code) << c.what;
    }
}

TEST(WsFrames, AnOversizeFrameIsRefusedAtItsHeader)
{
    // Only the header of a 1 MB frame has arrived: the reader refuses it at once
    // instead of waiting for (and buffering) the payload.
    std::string header = clientFrame(kBinary, std::string(1 << 20, 'x')).substr(0, 14);
    auto ev = read<Side::Server>(header);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, CLOSE_TOO_BIG);
}

TEST(WsFrames, ServerFramesAreUnmaskedAndCloseReasonsCutAtACharacter)
{
    std::string f;
    appendFrame<Side::Server>(f, kBinary, "ab");
    EXPECT_EQ(f, std::string("\x82\x02"
                             "ab",
                             4));
    std::string c = closeFrame<Side::Server>(1008, std::string(200, 'r'));
    EXPECT_EQ(c.size(), 2u + 125u);
    EXPECT_EQ(c.substr(0, 4), std::string("\x88\x7d\x03\xf0", 4));
    // A reason of two-byte characters is cut before a character, not inside one.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xc3\xa9";
    const std::string payload = closePayload(1000, wide);
    EXPECT_EQ(payload.size(), 2u + 122u);
    EXPECT_TRUE(validUtf8(std::string_view(payload).substr(2)));
}
