// Arrays and maps of primitive values, for every element type, through a
// record made for the test (no game record has one).
#include "schema/Schema.h"
#include "tests/schema/Bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace netsync::schema;
using schematest::hex;

namespace {

// 0 list: its own array, 1 dict: its own map, 2 loose: an array through the
// base accessor; all three with the element type under test.
template <class T>
struct Values final : Schema {
    ArraySchema<T>* list;
    MapSchema<T>* dict;

    explicit Values(const std::string& type)
        : ownList_(std::make_unique<ArraySchema<T>>()), ownDict_(std::make_unique<MapSchema<T>>())
    {
        list = ownList_.get();
        dict = ownDict_.get();
        fieldNames = {{0, "list"}, {1, "dict"}, {2, "loose"}};
        fieldTypes = {{0, "array"}, {1, "map"}, {2, "array"}};
        elementTypes = {{0, type}, {1, type}, {2, type}};
    }
    ArraySchema<char*>* getArray(std::string f) override { return f == "list" ? list : Schema::getArray(f); }
    MapSchema<char*>* getMap(std::string f) override { return f == "dict" ? dict : Schema::getMap(f); }

private:
    std::unique_ptr<ArraySchema<T>> ownList_;
    std::unique_ptr<MapSchema<T>> ownDict_;
};

template <class T>
std::string show(const T& v)
{
    std::ostringstream out;
    if constexpr (sizeof(T) == 1 && !std::is_same_v<T, bool>)
        out << static_cast<int>(v);
    else
        out << v;
    return out.str();
}

void decodeHex(Schema& s, const std::string& text)
{
    auto b = hex(text);
    s.decode(b.data(), static_cast<int>(b.size()), nullptr);
}

template <class T>
void check(const std::string& type, const std::string& a, T va, const std::string& b, T vb)
{
    SCOPED_TRACE(type);
    Values<T> r(type);
    std::string log;
    r.list->onAdd = [&log](T v, int p) { log += "+" + std::to_string(p) + "=" + show(v) + " "; };
    r.list->onChange = [&log](T v, int p) { log += "~" + std::to_string(p) + "=" + show(v) + " "; };
    r.list->onRemove = [&log](T v, int p) { log += "-" + std::to_string(p) + "=" + show(v) + " "; };
    r.dict->onAdd = [&log](T v, std::string k) { log += "+" + k + "=" + show(v) + " "; };
    r.dict->onChange = [&log](T v, std::string k) { log += "~" + k + "=" + show(v) + " "; };
    r.dict->onRemove = [&log](T v, std::string k) { log += "-" + k + "=" + show(v) + " "; };

    decodeHex(r, "00 02 02 00 " + a + " 01 " + b + " 01 02 A1 61 " + a + " A1 62 " + b);
    ASSERT_EQ(r.list->items.size(), 2u);
    EXPECT_EQ(T(r.list->items[0]), va);
    EXPECT_EQ(T(r.list->items[1]), vb);
    EXPECT_EQ(r.dict->items.at("a"), va);
    const std::string sa = show(va), sb = show(vb);
    EXPECT_EQ(log, "+0=" + sa + " +1=" + sb + " +a=" + sa + " +b=" + sb + " ");

    log.clear();
    decodeHex(r, "00 01 01 00 " + b + " 01 02 00 " + b + " 01 C0");
    EXPECT_EQ(log, "-1=" + sb + " ~0=" + sb + " ~a=" + sb + " -b=" + sb + " ");
    EXPECT_EQ(r.list->items.size(), 1u);
    EXPECT_EQ(r.dict->items.size(), 1u);
    EXPECT_EQ(r.dict->items.at("a"), vb);

    decodeHex(r, "02 01 01 00 " + a); // into a container from the base accessor
}

} // namespace

// Each pair holds two different values, so a log entry that shows the old value instead of the new
// one is caught. "number" and "float32" both store floats but differ on the wire: 1.5 needs the CA
// prefix in the first and is four bare bytes in the second.
TEST(ValueCollections, EveryElementType)
{
    check<std::string>("string", "A1 78", "x", "A2 79 7A", "yz");
    check<float>("number", "05", 5.0f, "CA 00 00 C0 3F", 1.5f);
    check<bool>("boolean", "01", true, "00", false);
    check<signed char>("int8", "FF", -1, "7F", 127);
    check<unsigned char>("uint8", "FF", 255, "01", 1);
    check<short>("int16", "FE FF", -2, "34 12", 0x1234);
    check<unsigned short>("uint16", "FE FF", 0xFFFE, "34 12", 0x1234);
    check<int>("int32", "FE FF FF FF", -2, "01 00 00 00", 1);
    check<unsigned int>("uint32", "FE FF FF FF", 0xFFFFFFFEu, "01 00 00 00", 1u);
    check<long>("int64", "FE FF FF FF FF FF FF FF", -2L, "01 00 00 00 00 00 00 00", 1L);
    check<unsigned long>("uint64", "FF FF FF FF FF FF FF FF", ~0UL, "02 00 00 00 00 00 00 00", 2UL);
    check<float>("float32", "00 00 C0 3F", 1.5f, "00 00 80 BF", -1.0f);
    check<double>("float64", "00 00 00 00 00 00 F8 3F", 1.5, "00 00 00 00 00 00 E0 BF", -0.5);
}

TEST(ValueCollections, ElementTypeProblems)
{
    // The record says "number" but hands out an array of strings.
    Values<std::string> wrong("string");
    wrong.elementTypes[0] = "number";
    // The container reaches the decoder cast to a char* element type, so the compiler cannot
    // notice the mismatch. It must be detected before the store, or a float would be written into
    // an array of strings.
    EXPECT_THROW(decodeHex(wrong, "00 01 01 00 05"), DecodeError);
    EXPECT_TRUE(wrong.list->items.empty());

    Values<float> unnamed("number");
    unnamed.elementTypes.erase(1);
    // The map has an entry to read, so its missing element type is looked up and the lookup
    // throws.
    EXPECT_THROW(decodeHex(unnamed, "01 01 A1 61 05"), std::out_of_range);
    decodeHex(unnamed, "01 00"); // no entries: the element type is not needed

    Values<float> invalid("number");
    invalid.elementTypes[0] = "decimal";
    try {
        // The unknown name surfaces when the entry's value is read, with the same message as for
        // an invalid primitive type.
        decodeHex(invalid, "00 01 01 00 05");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cannot decode invalid type: decimal");
    }

    Values<int> positions("int32");
    // The array is empty, so 0 is the one position that can be filled; this entry names 1. The
    // next message uses position 0 but brings two of the four bytes.
    EXPECT_THROW(decodeHex(positions, "00 01 01 01 01 00 00 00"), DecodeError);
    EXPECT_THROW(decodeHex(positions, "00 01 01 00 01 00"), DecodeError); // truncated int32
}
