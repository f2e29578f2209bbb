// The load generator's framing against the server's: its masked client frames read
// back through the server's parser, and the server's frames through its reader, in
// every length form, whole and one byte at a time.
#include "bench/loadgen/ClientFrames.h"
#include "server/transport/WsFrame.h"
#include "server/transport/WsFrameParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = loadgen::ServerFrameReader::Frame::Kind;

// The step of 31 is odd, so the values (7, 38, 69, ...) repeat only after 256 bytes, and a long
// payload shifted by a few bytes no longer compares equal.
std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
    return s;
}

TEST(LoadgenFrames, ClientFramesReadBackThroughTheServersParser) {
    // 125 is the largest length the short header form holds and 126 the first that needs the
    // 16-bit form.
    for (std::size_t n : {0u, 1u, 125u, 126u, 2000u}) {
        const std::string payload = bytes(n);
        std::string wire;
        // The four key bytes all differ, so a key applied in another order than it is written
        // would garble the longer payloads.
        loadgen::appendClientFrame(wire, loadgen::kBinary, payload, 0xA1B2C3D4u);
        // The pong behind the message shows that the parser consumed exactly the first frame. A
        // length wrong by one byte would make it read this header from the wrong place.
        loadgen::appendClientFrame(wire, loadgen::kPong, "pp", 0x01020304u);
        server::ws::FrameParser parser(4096);
        parser.feed(wire.data(), wire.size());
        auto e = parser.next();
        ASSERT_EQ(e.kind, server::ws::FrameParser::Event::Kind::Message) << n << ": " << e.error;
        EXPECT_EQ(std::string(e.payload), payload) << n;
        e = parser.next();
        ASSERT_EQ(e.kind, server::ws::FrameParser::Event::Kind::Pong);
        EXPECT_EQ(e.payload, "pp");
    }
}

TEST(LoadgenFrames, ServerFramesWholeAndByteByByte) {
    std::vector<std::string> sent;
    std::string wire;
    // Both sides of each change of length form: 125 and 126 for the 16-bit form, 65535 and 65536
    // for the 64-bit one.
    for (std::size_t n : {0u, 1u, 125u, 126u, 65535u, 65536u, 70000u}) {
        sent.push_back(bytes(n));
        server::ws::appendServerFrame(wire, server::ws::kBinary, sent.back());
    }
    // Seven bytes at a time cuts headers and payloads at shifting places, which neither the whole
    // stream nor single bytes do.
    for (std::size_t chunk : {wire.size(), std::size_t{1}, std::size_t{7}}) {
        loadgen::ServerFrameReader reader;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < wire.size(); at += chunk) {
            reader.feed(wire.data() + at, std::min(chunk, wire.size() - at));
            // One feed can complete several messages, all seven when the chunk is the whole
            // stream, so the reader is emptied before it is fed again.
            for (auto f = reader.next(); f.kind != Kind::None; f = reader.next()) {
                // This has to leave the test on an error: a failed reader keeps reporting Error
                // and not None, so the loop would not end.
                ASSERT_EQ(f.kind, Kind::Message) << f.error;
                got.emplace_back(f.payload);
            }
        }
        EXPECT_EQ(got, sent) << "chunks of " << chunk;
    }
}

TEST(LoadgenFrames, FragmentsJoinAroundAPing) {
    // The header and the text are separate literals because a, b and c are hex digits and would be
    // read as part of the \x03 escape.
    std::string wire = std::string("\x02\x03") + "abc"; // binary, not final
    wire += std::string("\x89\x01") + "p";              // ping between the fragments
    wire += std::string("\x80\x02") + "de";             // final continuation
    loadgen::ServerFrameReader reader;
    reader.feed(wire.data(), wire.size());
    // The ping comes out first although its bytes follow "abc", since the message is complete only
    // with the last fragment.
    auto f = reader.next();
    ASSERT_EQ(f.kind, Kind::Ping);
    EXPECT_EQ(f.payload, "p");
    f = reader.next();
    ASSERT_EQ(f.kind, Kind::Message);
    EXPECT_EQ(f.payload, "abcde");
    EXPECT_EQ(reader.next().kind, Kind::None);
}

TEST(LoadgenFrames, BrokenServerStreamsFail) {
    struct Case {
        const char* what;
        std::string wire;
    };
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The ping
    // announces 126 bytes where control frames may carry 125, and the last header announces 2^32
    // bytes against the reader's limit of 1 << 20 with no payload behind it, so the header alone
    // must be refused.
    const Case cases[] = {
        {"masked server frame", std::string("\x82\x81\x00\x00\x00\x00x", 7)},
        {"reserved bit", std::string("\xc2\x01x", 3)},
        {"long ping", std::string("\x89\x7e\x00\x7e", 4) + std::string(126, 'p')},
        {"continuation first", std::string("\x80\x01x", 3)},
        {"message inside a fragmented one", std::string("\x02\x01x\x82\x01y", 6)},
        {"over the size limit", std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10)},
    };
    for (const Case& c : cases) {
        loadgen::ServerFrameReader reader(1 << 20);
        reader.feed(c.wire.data(), c.wire.size());
        EXPECT_EQ(reader.next().kind, Kind::Error) << c.what;
        EXPECT_EQ(reader.next().kind, Kind::Error) << c.what << " (stays failed)";
    }
}

} // namespace
