// Room ids as players type them, on the client (look-alikes only) and on the server
// (blanks, case, look-alikes), which must lead to the same room; link ids; the seat
// token's form.
#include "protocol/RoomIds.h"

#include <gtest/gtest.h>

#include <string>

using namespace protocol;

TEST(RoomIds, TypedIdsAreNormalisedAndLookAlikesBecomeTheirLetters)
{
    struct Case {
        const char* typed;
        const char* normalised;
    } cases[] = {
        {"ABCDEF", "ABCDEF"},
        {" abc def ", "ABCDEF"},
        {"\tab\ncd\r", "ABCD"},
        {"6O0DQ5", "GOODOS"}, // 6 for G, 0 and Q for O, 5 for S
        {"8274", "BZTA"},     // 8 for B, 2 for Z, 7 for T, 4 for A
        {"q", "O"},
        {"", ""},
        {"1IL9", "1IL9"}, // not in the alphabet and like none of it: stays, and finds no room
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normaliseRoomId(c.typed), c.normalised) << c.typed;
        // The client's mapping leads to the same room.
        EXPECT_EQ(normaliseRoomId(roomIdFromTyped(c.typed)), c.normalised) << c.typed;
    }
    EXPECT_EQ(roomIdFromTyped(" g6 "), " gG "); // blanks and letters go as typed
    for (int c = 32; c < 127; ++c) {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(normaliseRoomId(roomIdFromTyped(one)), normaliseRoomId(one)) << one;
    }
    for (char c : kRoomIdAlphabet)
        EXPECT_EQ(normaliseRoomId(std::string(1, c)), std::string(1, c));
}

TEST(RoomIds, LinkIdsAndSeatTokens)
{
    struct Case {
        std::string text;
        bool link;
    } cases[] = {
        {"ABCDEF", true}, {"abc123", true}, {std::string(32, 'A'), true}, {std::string(33, 'A'), false},
        {"", false},      {"AB CD", false}, {"AB/../CD", false},          {"AB%20", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isLinkRoomId(c.text), c.link) << c.text;
    EXPECT_TRUE(isSeatTokenForm("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(isSeatTokenForm("0123456789ABCDEF0123456789abcdef")); // lower case only
    EXPECT_FALSE(isSeatTokenForm("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(isSeatTokenForm(""));
}
