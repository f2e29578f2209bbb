// Decoding whole messages: a full state and its patches, listener order,
// maps and their key snapshot, arrays, refs, and malformed input.
#include "schema/State.h"
#include "tests/schema/Bytes.h"
#include "tests/schema/TestRecords.h"

#include <gtest/gtest.h>

using namespace netsync::schema;
using schematest::Box;
using schematest::hex;
using schematest::Item;
using schematest::joined;

namespace {

void decodeHex(Schema& s, const std::string& text)
{
    auto b = hex(text);
    s.decode(b.data(), static_cast<int>(b.size()), nullptr);
}

std::vector<std::string> names(const std::vector<DataChange>& changes)
{
    std::vector<std::string> out;
    for (const auto& c : changes)
        out.push_back(c.field);
    return out;
}

// Logs the State's, the players map's and every player's listener calls.
struct Watched {
    State state;
    std::vector<std::string> log;

    Watched()
    {
        state.onChange = [this](std::vector<DataChange> c) { log.push_back("state " + joined(names(c))); };
        state.players->onAdd = [this](Player* p, std::string key) {
            log.push_back("add " + key);
            p->onChange = [this, key](std::vector<DataChange> c) { log.push_back(key + " " + joined(names(c))); };
            p->onRemove = [this, key] { log.push_back(key + " removed"); };
        };
        state.players->onChange = [this](Player*, std::string key) { log.push_back("change " + key); };
        state.players->onRemove = [this](Player*, std::string key) { log.push_back("remove " + key); };
    }
    std::string take()
    {
        std::string out;
        for (const auto& l : log)
            out += (out.empty() ? "" : "|") + l;
        log.clear();
        return out;
    }
    std::string keys() const
    {
        std::vector<std::string> k;
        for (const auto& [key, p] : state.players->items)
            k.push_back(key);
        return joined(k);
    }
};

const char* kFullState = "02 0A 00 01 A2 70 31 00 CA 00 00 C0 3F 03 A3 42 6F 62 05 01 C1 05 01";

} // namespace

TEST(Decode, FullStateThenPatchThenRemoval)
{
    Watched w;
    decodeHex(w.state, kFullState);
    EXPECT_EQ(w.take(), "add p1|state countdownTime,players,startGame");
    ASSERT_EQ(w.state.players->items.size(), 1u);
    Player* p1 = w.state.players->items.at("p1");
    EXPECT_EQ(p1->x, 1.5f);
    EXPECT_EQ(p1->name, "Bob");
    EXPECT_TRUE(p1->isWin);
    EXPECT_EQ(w.state.countdownTime, 10);
    EXPECT_TRUE(w.state.startGame);

    decodeHex(w.state, "00 01 00 00 CA 00 00 00 40 C1");
    EXPECT_EQ(w.take(), "p1 x|change p1|state players");
    EXPECT_EQ(p1->x, 2.0f);

    decodeHex(w.state, "00 01 00 C0");
    EXPECT_EQ(w.take(), "p1 removed|remove p1|state players");
    EXPECT_TRUE(w.state.players->items.empty());
    EXPECT_EQ(p1->name, "Bob"); // the removed record stays alive with its tree
}

TEST(Decode, RootPartEdges)
{
    struct Case {
        const char* bytes;
        const char* log;
        float countdown;
    };
    const Case cases[] = {
        {"", "state ", 0},         // empty message still reports
        {"C1 02 0A", "state ", 0}, // RECORD_END first: the rest is ignored
        {"00 00", "state ", 0},    // a map with no entries adds no change
        {"00 00 02 0A", "state countdownTime", 10},
        {"00 03 A2 70 31 C1 C1 02 0A", "add p1|state players", 0}, // the count runs past the entries
        {"00 03 A2 70 31 C1", "add p1|state players", 0},
    };
    for (const Case& c : cases) {
        Watched w;
        decodeHex(w.state, c.bytes);
        EXPECT_EQ(w.take(), c.log) << c.bytes;
        EXPECT_EQ(w.state.countdownTime, c.countdown) << c.bytes;
    }
}

TEST(Decode, NestedPartWithoutEndTakesTheRest)
{
    Watched w;
    decodeHex(w.state, "00 01 A2 70 31 00 01 05 01");
    EXPECT_TRUE(w.state.players->items.at("p1")->isWin);
    EXPECT_FALSE(w.state.startGame);
}

TEST(Decode, ExistingKeysUpdateAndNewKeysAdd)
{
    Watched w;
    decodeHex(w.state, "00 02 A2 70 31 C1 A2 70 32 C1");
    w.take();
    // p1 by short string, p2 by snapshot position 1, then the new p3.
    decodeHex(w.state, "00 03 A2 70 31 00 01 C1 01 01 02 C1 A2 70 33 C1");
    EXPECT_EQ(w.take(), "p1 x|change p1|p2 y|change p2|add p3|state players");
    EXPECT_EQ(w.keys(), "p1,p2,p3");
}

TEST(Decode, MovedModeMakesLaterNumberKeysNew)
{
    Watched w;
    decodeHex(w.state, "00 02 A2 70 31 C1 A2 70 32 C1");
    Player* oldP2 = w.state.players->items.at("p2");
    w.take();
    // Entry 1 moves p1's record to the key p3; entry 2 names p2 by position
    // without a previous position of its own, so it counts as new.
    decodeHex(w.state, "00 02 D4 00 A2 70 33 C1 01 00 07 C1");
    EXPECT_EQ(w.take(), "p1 |change p3|add p2|state players");
    EXPECT_EQ(w.keys(), "p1,p2,p3");
    EXPECT_EQ(w.state.players->items.at("p3"), w.state.players->items.at("p1"));
    EXPECT_EQ(w.state.players->items.at("p2"), oldP2); // insert keeps the existing entry
}

TEST(Decode, KeyPositionsReferToTheSnapshot)
{
    for (bool listeners : {false, true}) {
        State plain;
        Watched w;
        State& s = listeners ? w.state : plain;
        decodeHex(s, "00 03 A2 70 31 C1 A2 70 32 C1 A2 70 33 C1");
        // Remove position 0 (p1); position 1 is still p2, although p3 is now
        // at position 1 of the live map.
        decodeHex(s, "00 02 00 C0 01 00 05 C1");
        EXPECT_EQ(s.players->items.size(), 2u);
        EXPECT_EQ(s.players->items.at("p2")->x, 5) << listeners;
        EXPECT_EQ(s.players->items.at("p3")->x, 0) << listeners;
    }
}

TEST(Decode, ListenerThatEmptiesTheMapMidValue)
{
    Watched w;
    decodeHex(w.state, "00 03 A2 70 31 C1 A2 70 32 C1 A2 70 33 C1");
    w.state.players->onRemove = [&w](Player*, std::string) { w.state.players->items.clear(); };
    w.take();
    // After p1's removal the listener empties the map; position 2 (p3) is
    // still read from the snapshot and comes back as a new entry.
    decodeHex(w.state, "00 02 00 C0 02 00 05 C1");
    EXPECT_EQ(w.take(), "p1 removed|add p3|state players");
    EXPECT_EQ(w.keys(), "p3");
    EXPECT_EQ(w.state.players->items.at("p3")->x, 5);
}

TEST(Decode, ListenerMayReplaceItselfWhileRunning)
{
    State s;
    int calls = 0;
    s.onChange = [&s, &calls, big = std::string(64, 'x')](std::vector<DataChange>) {
        ++calls;
        s.onChange = nullptr; // destroys the stored lambda and its capture
        EXPECT_EQ(big.size(), 64u);
    };
    decodeHex(s, "02 01");
    decodeHex(s, "02 02");
    EXPECT_EQ(calls, 1);
}

TEST(Decode, MalformedInputIsRejected)
{
    struct Case {
        const char* bytes;
        const char* message;
    };
    const Case cases[] = {
        {"09 00", "unknown field index 9 for State at offset 0"},
        {"02 0A 00 01 A2 70 31 0B", "unknown field index 11 for Player at offset 7"},
        {"02 CA 00 00", "truncated number: 5 bytes needed, 3 left at offset 1"},
        {"00 01 A5 70 31", "truncated string: 6 bytes needed, 3 left at offset 2"},
        {"00 01", ""}, // no entries left: the map just ends
        {"00 01 05 C1", "key position 5 is outside the key snapshot (0 keys) for field 'players' at offset 2"},
        {"00 01 D4 00 A2 70 31 C1", "previous key position 0 is outside the key snapshot (0 keys) for field "
                                    "'players' at offset 3"},
        {"00 01 D4", "truncated number: 1 byte needed, 0 left at offset 3"},
        {"00 01 D4 00", "previous key position 0 is outside the key snapshot (0 keys) for field 'players' at "
                        "offset 3"},
        {"05", "truncated boolean: 1 byte needed, 0 left at offset 1"},
        {"00 01 D0 FF C1", "key position -1 is outside the key snapshot (0 keys) for field 'players' at offset 2"},
        {"00 01 CA 00 00 80 4F C1", "key position 2147483647 is outside the key snapshot (0 keys) for field "
                                    "'players' at offset 2"},
    };
    for (const Case& c : cases) {
        Watched w;
        try {
            decodeHex(w.state, c.bytes);
            EXPECT_STREQ(c.message, "") << c.bytes;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.bytes;
        }
    }
}

TEST(Decode, FailureKeepsWritesAndSkipsOnChange)
{
    Watched w;
    decodeHex(w.state, "00 01 A2 70 31 C1");
    w.take();
    EXPECT_THROW(decodeHex(w.state, "02 0A 00 01 00 00 07 0C C1"), DecodeError);
    EXPECT_EQ(w.state.countdownTime, 10);
    EXPECT_EQ(w.state.players->items.at("p1")->x, 7);
    EXPECT_EQ(w.take(), ""); // neither the player's nor the state's onChange ran
}

TEST(Decode, PreviousKeyMissingFromTheMap)
{
    Watched w;
    decodeHex(w.state, "00 01 A2 70 31 C1");
    // Removes p1, then names it as the previous key of a moved entry.
    try {
        decodeHex(w.state, "00 02 00 C0 D4 00 A2 70 32 C1");
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("previous key 'p1' is not in the map"), std::string::npos) << e.what();
    }
}

TEST(Decode, EmptyPreviousKeyCountsAsNone)
{
    Watched w;
    decodeHex(w.state, "00 02 A0 00 01 C1 A2 70 31 C1");
    Player* empty = w.state.players->items.at("");
    w.take();
    // The previous key at position 0 is "": the entry takes no record from it,
    // and in moved mode a key by position counts as new.
    decodeHex(w.state, "00 02 D4 00 A2 70 32 01 03 C1 01 02 04 C1");
    EXPECT_EQ(w.take(), "add p2|add p1|state players");
    EXPECT_EQ(w.state.players->items.size(), 3u);
    EXPECT_EQ(w.state.players->items.begin()->first, "");
    EXPECT_NE(w.state.players->items.at("p2"), empty);
    EXPECT_EQ(w.state.players->items.at("p2")->y, 3);
    EXPECT_EQ(empty->x, 1);
}

TEST(Decode, TableProblemsInARecord)
{
    Box b;
    try {
        decodeHex(b, "06 00");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cannot decode invalid type: vector");
    }
    EXPECT_THROW(decodeHex(b, "05 C1"), std::out_of_range); // ref without a child type
    State s;
    Iterator it{-1};
    auto m = hex("02 01");
    EXPECT_THROW(s.decode(m.data(), 2, &it), DecodeError);
}

TEST(Decode, ArrayShrinkCallsRecordThenArrayOnRemove)
{
    Box b;
    decodeHex(b, "00 03 03 00 00 01 C1 01 00 02 C1 02 00 03 C1");
    ASSERT_EQ(b.items->items.size(), 3u);
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i)
        b.items->items[static_cast<std::size_t>(i)]->onRemove = [&log, i] {
            log.push_back("item" + std::to_string(i));
        };
    b.items->onRemove = [&log](Item* it, int p) {
        log.push_back("array " + std::to_string(p) + " v" + std::to_string(int(it->v)));
    };
    Item* second = b.items->items[1];
    decodeHex(b, "00 01 00");
    EXPECT_EQ(joined(log), "item1,array 1 v2,item2,array 2 v3");
    EXPECT_EQ(b.items->items.size(), 1u);
    EXPECT_EQ(second->v, 2); // still alive
}

TEST(Decode, ArrayEntriesAppendReplaceMoveAndRemove)
{
    Box b;
    std::vector<std::string> log;
    b.items->onAdd = [&log](Item* it, int p) {
        log.push_back("add " + std::to_string(p) + "=" + std::to_string(int(it->v)));
    };
    b.items->onChange = [&log](Item* it, int p) {
        log.push_back("change " + std::to_string(p) + "=" + std::to_string(int(it->v)));
    };
    b.items->onRemove = [&log](Item*, int p) { log.push_back("remove " + std::to_string(p)); };

    decodeHex(b, "00 02 02 00 00 01 C1 01 00 02 C1");
    EXPECT_EQ(joined(log), "add 0=1,add 1=2");
    log.clear();
    decodeHex(b, "00 02 01 00 00 09 C1");
    EXPECT_EQ(joined(log), "change 0=9");
    log.clear();
    // Position 0 takes the record that was at position 1; the element at 1 is
    // then reported removed but stays in place.
    Item* first = b.items->items[0];
    Item* second = b.items->items[1];
    decodeHex(b, "00 02 02 00 D4 01 C1 01 C0");
    EXPECT_EQ(joined(log), "change 0=2,remove 1");
    EXPECT_EQ(b.items->items[0], second);
    EXPECT_EQ(b.items->items[1], second);
    EXPECT_EQ(first->v, 9);
}

TEST(Decode, ArrayPositionsOutOfRange)
{
    const std::pair<const char*, const char*> cases[] = {
        {"00 01 01 01 C1", "array position 1 is outside 0..0 for field 'items' at offset 3"},
        {"00 01 01 FF C1", "array position -1 is outside 0..0 for field 'items' at offset 3"},
        {"00 01 01 00 D4 00 C1",
         "previous array position 0 is not an element (0 elements) for field 'items' at offset 5"},
        {"00 FF 00", "array length for field 'items' is negative at offset 1"},
        {"00 01 05", "truncated number: 1 byte needed, 0 left at offset 3"},
    };
    for (const auto& [bytes, message] : cases) {
        Box b;
        try {
            decodeHex(b, bytes);
            ADD_FAILURE() << bytes;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), message) << bytes;
        }
        EXPECT_TRUE(b.items->items.empty());
    }
}

TEST(Decode, RefCreatesReusesAndClears)
{
    Box b;
    decodeHex(b, "01 00 05 C1");
    ASSERT_NE(b.child, nullptr);
    Item* child = b.child;
    EXPECT_EQ(child->v, 5);
    decodeHex(b, "01 00 06 C1");
    EXPECT_EQ(b.child, child);
    bool notified = false;
    child->onRemove = [&notified] { notified = true; };
    child->onChange = [&notified](std::vector<DataChange>) { notified = true; };
    decodeHex(b, "01 C0 04 02");
    EXPECT_EQ(b.child, nullptr);
    EXPECT_FALSE(notified);
    EXPECT_EQ(b.n, 2);
    EXPECT_EQ(child->v, 6); // still owned by b
}

TEST(Decode, NestingDepthIsBounded)
{
    Box shallow;
    std::string ok;
    for (int i = 0; i < 200; ++i)
        ok += "02 ";
    decodeHex(shallow, ok + "04 07");
    Box* deepest = &shallow;
    while (deepest->next)
        deepest = deepest->next;
    EXPECT_EQ(deepest->n, 7);

    Box deep;
    std::string tooDeep;
    for (int i = 0; i < 300; ++i)
        tooDeep += "02 ";
    EXPECT_THROW(decodeHex(deep, tooDeep), DecodeError);
}

TEST(Decode, MapOfRecordsInATestRecord)
{
    Box b;
    std::vector<std::string> log;
    b.byName->onAdd = [&log](Item* it, std::string k) { log.push_back("add " + k + "=" + std::to_string(int(it->v))); };
    b.byName->onRemove = [&log](Item* it, std::string k) { log.push_back("remove " + k + (it ? "" : " null")); };
    decodeHex(b, "03 01 A1 61 00 03 C1");
    // A removal of a key the map lacks reports an element created for it.
    decodeHex(b, "03 02 A1 7A C0 00 C0");
    EXPECT_EQ(joined(log), "add a=3,remove z,remove a");
    EXPECT_TRUE(b.byName->items.empty());
}

TEST(Decode, ABudgetCapsEntriesAndSizeAndGivesRemovedEntriesBack)
{
    auto decodeIn = [](Box& box, DecodeBudget& budget, const std::string& text) {
        auto b = hex(text);
        box.decode(b.data(), static_cast<int>(b.size()), nullptr, &budget);
    };
    auto keys = [](const Box& box) {
        std::string out;
        for (const auto& [k, v] : box.byName->items)
            out += k;
        return out;
    };
    {
        Box box;
        DecodeBudget budget;
        budget.limits.maxEntries = 2;
        // A third key is refused; the first two stay.
        EXPECT_THROW(decodeIn(box, budget, "03 03 A1 61 00 01 C1 A1 62 00 02 C1 A1 63 00 03 C1"), DecodeLimitError);
        EXPECT_EQ(keys(box), "ab");
        // A removal makes room again.
        decodeIn(box, budget, "03 01 00 C0");
        decodeIn(box, budget, "03 01 A1 64 00 04 C1");
        EXPECT_EQ(keys(box), "bd");
        // Arrays alike: a third element is refused.
        EXPECT_THROW(decodeIn(box, budget, "00 03 03 00 00 01 C1 01 00 02 C1 02 00 03 C1"), DecodeLimitError);
        EXPECT_EQ(box.items->items.size(), 2u);
    }
    {
        // The size estimate: an Item costs 256 + 2 * 96 bytes, its map entry 64 + key.
        Box box;
        DecodeBudget budget;
        budget.limits.maxStateBytes = 1200;
        EXPECT_THROW(decodeIn(box, budget, "03 03 A1 61 00 01 C1 A1 62 00 02 C1 A1 63 00 03 C1"), DecodeLimitError);
        EXPECT_EQ(keys(box), "ab");
        EXPECT_EQ(budget.usedBytes, 2u * (256 + 2 * 96 + 64 + 1));
        // Removed records stay counted (they live until their tree goes); their entries do not.
        decodeIn(box, budget, "03 02 00 C0 01 C0");
        EXPECT_EQ(keys(box), "");
        EXPECT_EQ(budget.usedBytes, 2u * (256 + 2 * 96));
    }
}
