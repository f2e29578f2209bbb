// The state encoder: number and string forms, patch shapes, and a property test that
// a client fed the full state and then the patches holds exactly the server's state.
#include "server/room/StateEncoder.h"
#include "server/room/WireWriter.h"
#include "tests/server/RandomChanges.h"
#include "tests/server/ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace server;

namespace {

std::string hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

} // namespace

TEST(WireWriter, NumbersTakeTheSmallestForm)
{
    struct Case {
        float value;
        const char* bytes;
    } cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "cc 80"},
        {255, "cc ff"},
        {256, "cd 00 01"},
        {4660, "cd 34 12"},
        {65535, "cd ff ff"},
        {-1, "ff"},
        {-32, "e0"},
        {-33, "d0 df"},
        {-128, "d0 80"},
        {-129, "d1 7f ff"},
        {1.5f, "ca 00 00 c0 3f"},
        {65536, "ca 00 00 80 47"},
        {-0.25f, "ca 00 00 80 be"},
    };
    for (const Case& c : cases) {
        std::string out;
        wire::writeNumber(out, c.value);
        EXPECT_EQ(hex(out), c.bytes) << c.value;
    }
    std::string big;
    wire::writeInt(big, 70000);
    EXPECT_EQ(hex(big), "ce 70 11 01 00");
}

TEST(WireWriter, ShortStringsAreCutAtACharacterBoundary)
{
    std::string out;
    wire::writeShortString(out, "Bob");
    EXPECT_EQ(hex(out), "a3 42 6f 62");
    // 30 ASCII bytes and a two-byte character: the character would end at byte 32.
    std::string text(30, 'a');
    text += "\xC3\xA9";
    out.clear();
    wire::writeShortString(out, text);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xA0 | 30);
    EXPECT_EQ(out.size(), 31u);
}

TEST(StateEncoder, PatchNamesEntriesByPositionAndCarriesOnlyChanges)
{
    StateRecord s;
    PlayerRecord& a = s.players.add("p1");
    a.set_x(1.5f);
    s.players.add("p2");
    commit(s);
    EXPECT_EQ(encodePatch(s), "");

    s.players.find("p2")->set_x(2);
    EXPECT_EQ(hex(encodePatch(s)), "00 01 01 00 02 c1");
    commit(s);

    s.players.remove("p1");
    EXPECT_EQ(hex(encodePatch(s)), "00 01 00 c0");
    commit(s);

    // After the removal p2 is at position 0.
    s.players.find("p2")->set_name("Al");
    s.set_countdownTime(9);
    EXPECT_EQ(hex(encodePatch(s)), "00 01 00 03 a2 41 6c c1 02 09");
}

TEST(StateEncoder, AnEntryAddedAndRemovedBetweenPatchesIsNeverSent)
{
    StateRecord s;
    commit(s);
    s.mushrooms.add("m1").set_type(3);
    s.mushrooms.remove("m1");
    EXPECT_EQ(encodePatch(s), "");
}

// Random server-side changes; after every patch a client that has followed from
// the start and a client that joins right now must both equal the server.
TEST(StateEncoder, ClientsFollowingPatchesAndLateJoinersMatchTheServer)
{
    std::mt19937 rng(1234);
    for (int run = 0; run < 40; ++run) {
        StateRecord s;
        testdec::Mirror follower;
        int nextKey = 0;
        for (int round = 0; round < 60; ++round) {
            randomChanges(s, rng, nextKey);
            if (round == 0) {
                testdec::apply(follower, encodeFull(s));
                commit(s);
            } else {
                testdec::apply(follower, encodePatch(s));
                commit(s);
            }
            testdec::Mirror late;
            testdec::apply(late, encodeFull(s));
            ASSERT_TRUE(follower == testdec::mirrorOf(s)) << "run " << run << " round " << round;
            ASSERT_TRUE(late == follower) << "run " << run << " round " << round;
        }
    }
}
