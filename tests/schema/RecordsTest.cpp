// The game's records: starting values, tables, by-name accessors, the maps of
// State and the records it creates.
#include "schema/State.h"
#include "tests/schema/Bytes.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <cmath>

using namespace netsync::schema;
using schematest::hex;

TEST(Records, StartingValues)
{
    State s;
    EXPECT_TRUE(s.players->items.empty());
    EXPECT_TRUE(s.mushrooms->items.empty());
    EXPECT_EQ(s.countdownTime, 0);
    EXPECT_EQ(s.lionCatchCountdownTime, 0);
    EXPECT_EQ(s.mapType, 0);
    EXPECT_EQ(s.startCountdown, 0);
    EXPECT_FALSE(s.gameOver || s.startGame || s.isPrivate);
    EXPECT_EQ(s.fieldNames.size(), 9u);
    EXPECT_EQ(s.fieldNames.at(8), "startCountdown");
    EXPECT_EQ(s.fieldNames.at(3), "lionCatchCountdownTime");
    EXPECT_EQ(s.fieldTypes.at(7), "number");
    EXPECT_TRUE(s.elementTypes.empty());
    EXPECT_EQ(s.childTypes.at(0), std::type_index(typeid(Player)));
    EXPECT_EQ(s.childTypes.at(1), std::type_index(typeid(Mushroom)));

    Player p;
    EXPECT_TRUE(p.name.empty() && p.sessionId.empty());
    EXPECT_EQ(p.x + p.y + p.cha + p.idx, 0);
    EXPECT_FALSE(p.isLionHelper || p.isWin || p.disconnect || p.havePill || p.usingPill);
    EXPECT_EQ(p.fieldNames.size(), 11u);
    EXPECT_EQ(p.fieldNames.at(10), "usingPill");
    EXPECT_TRUE(p.childTypes.empty());

    Mushroom m;
    EXPECT_EQ(m.fieldNames.at(2), "type");
    EXPECT_EQ(m.fieldTypes.at(3), "boolean");
    Road r;
    EXPECT_EQ(r.fieldNames.at(3), "y2");
}

TEST(Records, AccessorsMatchWholeNamesOnly)
{
    Player p;
    p.setNumber("x", 3);
    // "name" holds a string, so a number written to it must be dropped; the getNumber("name")
    // check below expects 0.
    p.setNumber("name", 3);
    p.setString("name", "Ann");
    // Matching is case-sensitive: if this call were accepted, "Ann" would be overwritten.
    p.setString("Name", "Zed");
    p.setBoolean("havePill", true);
    EXPECT_EQ(p.getNumber("x"), 3);
    EXPECT_EQ(p.getString("name"), "Ann");
    EXPECT_EQ(p.getString("x"), "");
    EXPECT_TRUE(p.getBoolean("havePill"));
    EXPECT_EQ(p.getNumber("name"), 0);

    Mushroom m;
    m.setNumber("type", 2);
    m.setBoolean("isEat", true);
    EXPECT_EQ(m.getNumber("type"), 2);
    EXPECT_TRUE(m.getBoolean("isEat"));

    Road r;
    r.setNumber("y2", 4);
    EXPECT_EQ(r.getNumber("y2"), 4);
    // "y" is a prefix of "y2", which holds 4, so a prefix match would return 4 here.
    EXPECT_EQ(r.getNumber("y"), 0);
}

TEST(Records, MapTypeIsTruncatedTowardZero)
{
    // Values beyond the int range go to the nearest limit and NaN becomes 0. A bare cast from
    // float to int is undefined for these inputs.
    const std::pair<float, int> cases[] = {
        {2.9f, 2}, {-1.5f, -1}, {2.75f, 2}, {1e20f, 2147483647}, {-1e20f, -2147483647 - 1}, {NAN, 0}};
    for (auto [value, stored] : cases) {
        State s;
        s.setNumber("mapType", value);
        EXPECT_EQ(s.mapType, stored) << value;
    }
    State s;
    auto b = hex("07 CA 00 00 30 40"); // 2.75
    s.decode(b.data(), static_cast<int>(b.size()), nullptr);
    EXPECT_EQ(s.mapType, 2);
    // The fraction is lost on storing: 2.75 went in and 2 comes back.
    EXPECT_EQ(s.getNumber("mapType"), 2.0f);
    EXPECT_EQ(s.getNumber("MapType"), 0);
}

TEST(Records, StateMapsAndBaseContainers)
{
    // A map of records is its pointer-element form (no cast between unrelated types).
    static_assert(std::is_base_of_v<MapSchema<char*>, MapSchema<Player*>>);
    static_assert(std::is_base_of_v<ArraySchema<char*>, ArraySchema<Player*>>);
    static_assert(std::is_base_of_v<ArraySchema<char*>, ArraySchema<float>>);
    State s;
    EXPECT_EQ(s.getMap("players"), static_cast<MapSchema<char*>*>(s.players));
    MapSchema<Player*> other;
    s.setMap("players", &other);
    EXPECT_EQ(s.getMap("players"), static_cast<MapSchema<char*>*>(&other));
    EXPECT_EQ(s.players, &other);
    // A map of other elements handed back for a field is not taken as that field's.
    MapSchema<Mushroom*> mushrooms;
    MapSchema<char*> loose;
    s.setMap("players", &mushrooms);
    s.setMap("players", &loose);
    s.setMap("mushrooms", &other);
    EXPECT_EQ(s.players, &other);
    EXPECT_NE(s.mushrooms, static_cast<void*>(&other));
    EXPECT_EQ(netsync::schema::mapOf<Player*>(&mushrooms), nullptr);
    EXPECT_EQ(netsync::schema::mapOf<Mushroom*>(&mushrooms), &mushrooms);
    ArraySchema<float> numbers;
    EXPECT_EQ(netsync::schema::arrayOf<float>(&numbers), &numbers);
    EXPECT_EQ(netsync::schema::arrayOf<Player*>(&numbers), nullptr);

    MapSchema<char*>* a = s.getMap("items");
    MapSchema<char*>* b = s.getMap("items");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->items.empty());
    Player p;
    EXPECT_NE(p.getArray("x"), p.getArray("x")); // released with p
    EXPECT_EQ(p.getRef("x"), nullptr);
}

TEST(Records, CreateInstanceByType)
{
    State s;
    Schema* player = s.createInstance(typeid(Player));
    Schema* road = s.createInstance(typeid(Road));
    Schema* mushroom = s.createInstance(typeid(Mushroom));
    EXPECT_NE(dynamic_cast<Player*>(player), nullptr);
    EXPECT_NE(dynamic_cast<Road*>(road), nullptr);
    EXPECT_NE(dynamic_cast<Mushroom*>(mushroom), nullptr);
    // A type that a record does not create gives null rather than an exception, even when it is
    // the record's own type.
    EXPECT_EQ(s.createInstance(typeid(State)), nullptr);
    EXPECT_EQ(player->createInstance(typeid(Player)), nullptr);
    // Records handed out directly (not through the decoder) belong to the caller.
    delete static_cast<Player*>(player);
    delete static_cast<Road*>(road);
    delete static_cast<Mushroom*>(mushroom);
}

TEST(Records, MushroomsDecodeIntoTheirMap)
{
    State s;
    // Field 1 (mushrooms), one entry, key "m1", then x = 5, y = 6, type = 1 and isEat = 1. C1 ends
    // the mushroom, so the following 04 01 sets the State's gameOver instead of being read as a
    // Mushroom field.
    auto b = hex("01 01 A2 6D 31 00 05 01 06 02 01 03 01 C1 04 01");
    s.decode(b.data(), static_cast<int>(b.size()), nullptr);
    ASSERT_EQ(s.mushrooms->items.size(), 1u);
    Mushroom* m = s.mushrooms->items.at("m1");
    EXPECT_EQ(m->x, 5);
    EXPECT_EQ(m->y, 6);
    EXPECT_EQ(m->type, 1);
    EXPECT_TRUE(m->isEat);
    EXPECT_TRUE(s.gameOver);
}
