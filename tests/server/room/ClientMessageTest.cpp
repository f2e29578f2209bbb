// Reading player messages: the forms the client sends, and what is refused.
#include "server/room/ClientMessage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace server;

namespace {
ParseResult parse(const std::string& bytes) { return parseClientMessage(bytes.data(), bytes.size()); }
std::string b(std::initializer_list<int> v)
{
    std::string s;
    for (int c : v)
        s.push_back(static_cast<char>(c));
    return s;
}
} // namespace

TEST(ClientMessage, ReadsTheClientsMessages)
{
    auto leave = parse(b({0x91, 0x0c}));
    ASSERT_TRUE(leave.command);
    EXPECT_EQ(leave.command->kind, ClientCommand::Kind::Leave);

    auto x = parse(b({0x92, 0x0d, 0x81, 0xa1, 'x', 0xca, 0x3e, 0x4c, 0xcc, 0xcd})); // {"x": 0.2}
    ASSERT_TRUE(x.command);
    EXPECT_FLOAT_EQ(*x.command->moveX, 0.2f);
    EXPECT_FALSE(x.command->moveY);

    // {"x": -0.2, "y": 0.2}
    auto xy =
        parse(b({0x92, 0x0d, 0x82, 0xa1, 'x', 0xca, 0xbe, 0x4c, 0xcc, 0xcd, 0xa1, 'y', 0xca, 0x3e, 0x4c, 0xcc, 0xcd}));
    ASSERT_TRUE(xy.command);
    EXPECT_LT(*xy.command->moveX, 0);
    EXPECT_GT(*xy.command->moveY, 0);

    auto start =
        parse(b({0x92, 0x0d, 0x81, 0xaa, 's', 't', 'a', 'r', 't', '_', 'g', 'a', 'm', 'e', 0xca, 0x3f, 0x80, 0, 0}));
    ASSERT_TRUE(start.command);
    EXPECT_TRUE(start.command->startGame);

    auto name = parse(b({0x92, 0x0d, 0x81, 0xa4, 'n', 'a', 'm', 'e', 0xa3, 'B', 'o', 'b'}));
    ASSERT_TRUE(name.command);
    EXPECT_EQ(*name.command->name, "Bob");

    // An unknown key is skipped, the known one still read.
    auto extra =
        parse(b({0x92, 0x0d, 0x82, 0xa3, 'f', 'o', 'o', 0x01, 0xa8, 'u', 's', 'e', '_', 'p', 'i', 'l', 'l', 0x01}));
    ASSERT_TRUE(extra.command);
    EXPECT_TRUE(extra.command->usePill);
}

// Numbers beyond the float range (a float 64, a large integer) keep their sign and
// stay finite.
TEST(ClientMessage, SteeringBeyondTheFloatRangeKeepsItsSign)
{
    struct Case {
        std::string value; // the msgpack value of "x"
        int sign;
    } cases[] = {
        {b({0xcb, 0x7e, 0x37, 0xe4, 0x3c, 0x88, 0x00, 0x75, 0x9c}), 1},  // 1e300
        {b({0xcb, 0xfe, 0x37, 0xe4, 0x3c, 0x88, 0x00, 0x75, 0x9c}), -1}, // -1e300
        {b({0xcb, 0x47, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 1},  // 2^128, just past the floats
    };
    for (const Case& c : cases) {
        auto r = parse(b({0x92, 0x0d, 0x81, 0xa1, 'x'}) + c.value);
        ASSERT_TRUE(r.command) << r.error;
        ASSERT_TRUE(r.command->moveX);
        EXPECT_TRUE(std::isfinite(*r.command->moveX)) << *r.command->moveX;
        EXPECT_EQ(*r.command->moveX > 0 ? 1 : -1, c.sign);
    }
}

TEST(ClientMessage, RefusesMalformedMessages)
{
    const std::string cases[] = {
        "",                                                                   // empty
        b({0xc1}),                                                            // not msgpack
        b({0x92, 0x0d}),                                                      // truncated
        b({0x0d}),                                                            // not an array
        b({0x91, 0x0d}),                                                      // data without a map
        b({0x92, 0x63, 0x80}),                                                // unknown code 99
        b({0x92, 0x0d, 0x81, 0x01, 0x01}),                                    // non-string key
        b({0x92, 0x0d, 0x81, 0xa1, 'x', 0xa1, 'a'}),                          // x as text
        b({0x92, 0x0d, 0x81, 0xa4, 'n', 'a', 'm', 'e', 0x05}),                // name as a number
        b({0x91, 0x0c, 0x00}),                                                // trailing bytes
        b({0x92, 0x0d, 0xdf, 0x7f, 0xff, 0xff, 0xff}),                        // a map claiming 2^31 entries
        b({0x92, 0x0d, 0x81, 0xa1, 'x', 0xcb, 0x7f, 0xf0, 0, 0, 0, 0, 0, 0}), // x = infinity
        std::string(3000, '\x90'),                                            // over the frame limit
    };
    for (const std::string& c : cases) {
        ParseResult r = parse(c);
        EXPECT_FALSE(r.command) << testing::PrintToString(c);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(ClientMessage, NamesAreCleanedAndCutAtACharacterBoundary)
{
    struct Case {
        std::string raw, clean;
    } cases[] = {
        {"Ann", "Ann"},
        {"A\tn\nn\x7f", "Ann"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
        {"bad\xC3", "bad"},   // truncated sequence
        {"x\xC0\xAFy", "xy"}, // overlong form
        {"\xC2\x85"
         "a",
         "a"},                                                         // C1 control
        {std::string(30, 'a') + "\xE2\x82\xAC", std::string(30, 'a')}, // euro sign would pass 31 bytes
        {std::string(40, 'b'), std::string(31, 'b')},
        {"\xE2\x80\xAE"
         "nnA",
         "nnA"}, // right-to-left override
        {"A\xE2\x80\x8B"
         "n\xE2\x81\xA6"
         "n\xEF\xBB\xBF",
         "Ann"},             // zero-width space, isolate, BOM
        {"Bot 1", "Player"}, // the bots' names are theirs
        {"  bot3 ", "Player"},
        {"B\xE2\x80\x8Bot 2", "Player"},
        {"BOT", "Player"},
        {"Botany", "Botany"},
        {" Ann ", "Ann"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanName(c.raw), c.clean) << c.raw;
}
