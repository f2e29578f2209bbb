// Variable-length numbers, short strings and fixed-width values, and what a
// truncated value does.
#include "schema/Schema.h"
#include "tests/schema/Bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace netsync::schema;
using schematest::hex;

namespace {

// Records whatever the typed setters receive, under the field's name.
struct Sink : Schema {
    // Holds the latest setter call and is empty until one happens, so an empty value after a throw
    // shows that nothing was stored.
    std::string last;
    void setString(std::string f, std::string v) override { last = f + "=" + v; }
    void setNumber(std::string f, float v) override { last = f + "=" + std::to_string(v); }
    void setBoolean(std::string f, bool v) override { last = f + "=" + (v ? "true" : "false"); }
    // std::to_string takes the promoted int, so one-byte values print as numbers rather than
    // characters: FE gives "f=-2" here and "f=254" through setUint8.
    void setInt8(std::string f, signed char v) override { last = f + "=" + std::to_string(v); }
    void setUint8(std::string f, unsigned char v) override { last = f + "=" + std::to_string(v); }
    void setInt16(std::string f, short v) override { last = f + "=" + std::to_string(v); }
    void setUint16(std::string f, unsigned short v) override { last = f + "=" + std::to_string(v); }
    void setInt32(std::string f, int v) override { last = f + "=" + std::to_string(v); }
    void setUint32(std::string f, unsigned int v) override { last = f + "=" + std::to_string(v); }
    // A long holds a full int64 only where long has 64 bits. The expected strings, such as
    // 18446744073709551615 for uint64, depend on that.
    void setInt64(std::string f, long v) override { last = f + "=" + std::to_string(v); }
    void setUint64(std::string f, unsigned long v) override { last = f + "=" + std::to_string(v); }
    void setFloat32(std::string f, float v) override { last = f + "=" + std::to_string(v); }
    void setFloat64(std::string f, double v) override { last = f + "=" + std::to_string(v); }
};

} // namespace

TEST(DecodeNumber, FormsAndSizes)
{
    struct Case {
        const char* bytes;
        float value;
        int consumed;
    };
    const Case cases[] = {
        {"00", 0, 1},
        {"7F", 127, 1},
        {"E0", -32, 1},
        {"FF", -1, 1},
        {"CC FF", 255, 2},
        {"D0 FF", -1, 2},
        {"CD 34 12", 4660, 3},
        {"D1 FE FF", -2, 3},
        {"CA 00 00 C0 3F", 1.5f, 5},
        {"CE FF FF FF FF", 4294967296.0f, 5},
        {"D2 00 00 00 80", -2147483648.0f, 5},
        {"CB 00 00 00 00 00 00 F8 3F", 1.5f, 9},
        {"CF 00 00 00 00 00 00 00 01", 72057594037927936.0f, 9},
        {"D3 FF FF FF FF FF FF FF FF", -1, 9},
        {"C0", 0, 1},
        {"C3", 0, 1},
        {"D4", 0, 1},
        {"80", 0, 1},
    };
    for (const Case& c : cases) {
        auto b = hex(c.bytes);
        b.push_back(0x55); // a following byte must not be consumed
        Iterator it;
        EXPECT_EQ(decodeNumber(b.data(), &it), c.value) << c.bytes;
        EXPECT_EQ(it.offset, c.consumed) << c.bytes;
    }
}

TEST(DecodeNumber, DoubleOutsideFloatRangeIsInfinite)
{
    auto b = hex("CB 00 00 00 00 00 00 F0 7F"); // +inf as a double
    Iterator it;
    EXPECT_TRUE(std::isinf(decodeNumber(b.data(), static_cast<int>(b.size()), &it)));
    // The magnitude does not fit a float. A plain C++ conversion of such a value is undefined, so
    // the decoder has to produce the infinity of the same sign itself.
    b = hex("CB FF FF FF FF FF FF EF FF"); // -DBL_MAX
    // The first read left the offset past its nine bytes; without the reset the second would start
    // at the end of the buffer.
    it.offset = 0;
    EXPECT_EQ(decodeNumber(b.data(), static_cast<int>(b.size()), &it), -std::numeric_limits<float>::infinity());
}

TEST(DecodeNumber, TruncatedPayloadIsRejectedWithItsOffset)
{
    // Each text lacks payload bytes: CF needs eight and has seven, while D3 has none.
    for (const char* text : {"CA 00 00 C0", "CB 00", "CD 34", "D3", "CF 01 02 03 04 05 06 07"}) {
        // The leading 01 moves the prefix to offset 1, so the check below can tell the start of
        // the number from the start of the buffer and from the point where the bytes run out.
        auto b = hex(std::string("01 ") + text);
        Iterator it{1};
        try {
            decodeNumber(b.data(), static_cast<int>(b.size()), &it);
            ADD_FAILURE() << text;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.offset(), 1) << text;
            EXPECT_NE(std::string(e.what()).find("truncated number"), std::string::npos) << e.what();
        }
    }
    Iterator it{0};
    // With a null buffer of size 0 the bounds check must come before the first read, or this would
    // dereference null.
    EXPECT_THROW(decodeNumber(nullptr, 0, &it), std::out_of_range);
}

TEST(DecodePrimitive, EveryTypeReadsItsWireForm)
{
    struct Case {
        const char* type;
        const char* bytes;
        const char* stored;
        int consumed;
    };
    // The low five bits of a string's first byte are its length: A3 means three bytes, and 22
    // means two. An embedded zero ends the stored text but not the read, so A3 61 00 62 stores "a"
    // and consumes four. Fixed-width types have no prefix byte and are little-endian: FE FF is
    // 0xFFFE, or -2 as int16. A boolean is true for 02 as well as for 01.
    const Case cases[] = {
        {"string", "A0", "f=", 1},
        {"string", "A3 61 00 62", "f=a", 4},
        {"string", "A2 68 69", "f=hi", 3},
        {"string", "22 68 69", "f=hi", 3}, // high bits of the prefix are not examined
        {"number", "CA 00 00 C0 3F", "f=1.500000", 5},
        {"boolean", "02", "f=true", 1},
        {"boolean", "00", "f=false", 1},
        {"int8", "FE", "f=-2", 1},
        {"uint8", "FE", "f=254", 1},
        {"int16", "FE FF", "f=-2", 2},
        {"uint16", "34 12", "f=4660", 2},
        {"int32", "FE FF FF FF", "f=-2", 4},
        {"uint32", "FF FF FF FF", "f=4294967295", 4},
        {"int64", "FE FF FF FF FF FF FF FF", "f=-2", 8},
        {"uint64", "FF FF FF FF FF FF FF FF", "f=18446744073709551615", 8},
        {"float32", "00 00 C0 3F", "f=1.500000", 4},
        {"float64", "00 00 00 00 00 00 F8 3F", "f=1.500000", 8},
    };
    for (const Case& c : cases) {
        Sink s;
        auto b = hex(c.bytes);
        Iterator it;
        s.decodePrimitiveType("f", c.type, b.data(), static_cast<int>(b.size()), &it);
        EXPECT_EQ(s.last, c.stored) << c.type << " " << c.bytes;
        EXPECT_EQ(it.offset, c.consumed) << c.type << " " << c.bytes;
    }
}

TEST(DecodePrimitive, LongestStringReads31Bytes)
{
    Sink s;
    // BF has all five length bits set, which makes 31 the longest string this form can express.
    std::vector<unsigned char> b{0xBF};
    for (int i = 0; i < 31; ++i)
        b.push_back(static_cast<unsigned char>('a' + i % 26));
    Iterator it;
    s.decodePrimitiveType("f", "string", b.data(), static_cast<int>(b.size()), &it);
    EXPECT_EQ(it.offset, 32);
    // Two characters are the "f=" that Sink puts in front.
    EXPECT_EQ(s.last.size(), 2u + 31u);
}

TEST(DecodePrimitive, InvalidTypeReadsNothing)
{
    Sink s;
    auto b = hex("01");
    Iterator it;
    try {
        // "ref" is a valid field type for a record but not a primitive. The type has to be refused
        // before the byte is read, so the offset stays 0 and no setter runs.
        s.decodePrimitiveType("f", "ref", b.data(), 1, &it);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "cannot decode invalid type: ref");
    }
    EXPECT_EQ(it.offset, 0);
    EXPECT_EQ(s.last, "");
}

TEST(DecodePrimitive, TruncatedValuesAreRejected)
{
    // Each row ends before its value does: A3 promises three characters and two follow, and CA
    // needs four payload bytes but has one. The empty rows lack even the first byte.
    const std::pair<const char*, const char*> cases[] = {
        {"string", "A3 61 62"}, {"string", ""},     {"boolean", ""},         {"int16", "01"},
        {"uint32", "01 02 03"}, {"int64", "01 02"}, {"float64", "00 00 00"}, {"number", "CA 00"},
    };
    for (const auto& [type, bytes] : cases) {
        Sink s;
        auto b = hex(bytes);
        Iterator it;
        EXPECT_THROW(s.decodePrimitiveType("f", type, b.data(), static_cast<int>(b.size()), &it), DecodeError)
            << type << " " << bytes;
        // The setter must run after the whole value has been read, or a partial value would show
        // up here.
        EXPECT_EQ(s.last, "") << type;
    }
}
