// The client-frame parser: messages whole and in fragments, control frames between
// fragments, every broken form with its close code, and byte-by-byte arrival.
#include "server/transport/WsFrame.h"
#include "server/transport/WsFrameParser.h"
#include "tests/protocol/WsTestFrames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace server;
using namespace server::ws;
using wstest::clientFrame;
using Kind = FrameParser::Event::Kind;

namespace {

struct Seen {
    Kind kind;
    std::string payload;
    std::uint16_t code;
    std::size_t wireBytes;
};

// Feeds the bytes in chunks of `chunk` and collects every event.
std::vector<Seen> parse(const std::string& bytes, std::size_t chunk = 0, std::size_t maxMessage = 2048) {
    FrameParser p(maxMessage);
    std::vector<Seen> out;
    if (chunk == 0) chunk = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        p.feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        for (auto e = p.next(); e.kind != Kind::None; e = p.next())
            out.push_back({e.kind, std::string(e.payload), e.code, e.wireBytes});
    }
    return out;
}

} // namespace

TEST(WsFrameParser, MessagesFragmentsAndControlFramesInAnyChunking) {
    const std::string big(300, 'b'); // 16-bit length form
    const std::string bytes = clientFrame(kBinary, "\x91\x0c") + clientFrame(kBinary, "ab", false) +
                              clientFrame(kPing, "hi") + clientFrame(kContinuation, "", false) +
                              clientFrame(kContinuation, "cd") + clientFrame(kText, "h\xc3\xa9") +
                              clientFrame(kBinary, big) + clientFrame(kPong, "") +
                              clientFrame(kClose, wstest::closePayload(1000, "bye"));
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        auto ev = parse(bytes, chunk);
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
    auto bare = parse(clientFrame(kClose, ""));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].code, kCloseNoStatus);
}

TEST(WsFrameParser, BrokenStreamsEndWithTheirCloseCode) {
    std::string len16Short = clientFrame(kBinary, std::string(200, 'x'));
    len16Short[1] = static_cast<char>(0x80 | 126);
    len16Short[2] = 0;
    len16Short[3] = 5; // 5 in the 16-bit form
    struct Case {
        const char* what;
        std::string bytes;
        std::uint16_t code;
    };
    const std::vector<Case> cases = {
        {"unmasked", clientFrame(kBinary, "x", true, false), kCloseProtocolError},
        {"reserved bit", clientFrame(kBinary, "x", true, true, 0x40), kCloseProtocolError},
        {"unknown opcode", clientFrame(0x3, "x"), kCloseProtocolError},
        {"lone continuation", clientFrame(kContinuation, "x"), kCloseProtocolError},
        {"message inside a message", clientFrame(kBinary, "a", false) + clientFrame(kBinary, "b"),
         kCloseProtocolError},
        {"fragmented ping", clientFrame(kPing, "x", false), kCloseProtocolError},
        {"long ping", clientFrame(kPing, std::string(126, 'p')), kCloseProtocolError},
        {"one-byte close", clientFrame(kClose, "x"), kCloseProtocolError},
        {"bad close code", clientFrame(kClose, wstest::closePayload(1005)), kCloseProtocolError},
        {"close reason not UTF-8", clientFrame(kClose, wstest::closePayload(1000, "\xff")), kCloseInvalidData},
        {"text not UTF-8", clientFrame(kText, "\xc3\x28"), kCloseInvalidData},
        {"overlong UTF-8", clientFrame(kText, "\xc0\xaf"), kCloseInvalidData},
        {"non-minimal length", len16Short, kCloseProtocolError},
        {"message too big", clientFrame(kBinary, std::string(2049, 'x')), kCloseTooBig},
        {"fragments too big", clientFrame(kBinary, std::string(1500, 'x'), false) +
                                   clientFrame(kContinuation, std::string(1500, 'x')),
         kCloseTooBig},
    };
    for (const Case& c : cases) {
        auto ev = parse(c.bytes + clientFrame(kBinary, "after"));
        ASSERT_FALSE(ev.empty()) << c.what;
        EXPECT_EQ(ev.back().kind, Kind::Error) << c.what;
        EXPECT_EQ(ev.back().code, c.code) << c.what;
    }
}

TEST(WsFrameParser, AnOversizeFrameIsRefusedAtItsHeader) {
    // Only the header of a 1 MB frame has arrived: the parser refuses it at once
    // instead of waiting for (and buffering) the payload.
    std::string header = clientFrame(kBinary, std::string(1 << 20, 'x')).substr(0, 14);
    auto ev = parse(header);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, kCloseTooBig);
}

TEST(WsFrame, ServerFramesAndTheAcceptKey) {
    std::string f;
    appendServerFrame(f, kBinary, "ab");
    EXPECT_EQ(f, std::string("\x82\x02" "ab", 4));
    f.clear();
    appendServerFrame(f, kBinary, std::string(70000, 'z'));
    EXPECT_EQ(f.size(), 10u + 70000u);
    EXPECT_EQ(static_cast<unsigned char>(f[1]), 127);
    EXPECT_EQ(serverHeaderSize(70000), 10u);
    std::string c = closeFrame(1008, std::string(200, 'r'));
    EXPECT_EQ(c.size(), 2u + 125u);
    EXPECT_EQ(c.substr(0, 4), std::string("\x88\x7d\x03\xf0", 4));
    // The example key and answer of the WebSocket handshake's definition.
    EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}
