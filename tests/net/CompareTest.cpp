// The msgpack state diff: the operations and their order for small maps.
#include "net/Compare.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

// Round-trips through real bytes, so the tests see objects just as a decoder yields them.
// Unpacking copies strings into the zone owned by the returned handle, so the local buffer may go,
// but an object from get() is valid only while its handle lives.
msgpack::object_handle packed(const std::function<void(Packer&)>& write)
{
    msgpack::sbuffer buffer;
    Packer p(buffer);
    write(p);
    return msgpack::unpack(buffer.data(), buffer.size());
}

// One line per operation: "op a/b value".
std::string describe(const std::vector<PatchObject>& patches)
{
    std::ostringstream out;
    for (const auto& p : patches) {
        out << p.op << " ";
        for (std::size_t i = 0; i < p.path.size(); ++i)
            out << (i ? "/" : "") << p.path[i];
        // Every operation ends in a newline, so an empty patch list gives "". A nil value prints
        // as null, which is what the remove operations show.
        out << " " << p.value << "\n";
    }
    return out.str();
}

// Writes the two objects of one map entry. pack_map(n) must be followed by exactly n entries: with
// too few, unpacking throws, and with too many the surplus is silently left out.
void kv(Packer& p, const char* key, int value)
{
    p.pack(std::string(key));
    p.pack(value);
}

} // namespace

TEST(Compare, OperationsAndTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(Packer&)> oldState, newState;
        const char* expected;
    };
    const Case cases[] = {
        {"equal maps",
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "a", 1);
         },
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "a", 1);
         },
         ""},
        {"replace",
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "a", 1);
         },
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "a", 2);
         },
         "replace a 2\n"},
        {"remove",
         [](Packer& p) {
             p.pack_map(2);
             kv(p, "a", 1);
             kv(p, "b", 2);
         },
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "b", 2);
         },
         "remove a null\n"},
        {"nested add",
         [](Packer& p) {
             p.pack_map(1);
             kv(p, "a", 1);
         },
         [](Packer& p) {
             p.pack_map(2);
             kv(p, "a", 1);
             p.pack(std::string("b"));
             p.pack_map(1);
             kv(p, "c", 3);
         },
         "add b/c 3\nadd b {\"c\":3}\n"},
        {"add inside a kept map",
         [](Packer& p) {
             p.pack_map(1);
             p.pack(std::string("m"));
             p.pack_map(1);
             kv(p, "x", 1);
         },
         [](Packer& p) {
             p.pack_map(1);
             p.pack(std::string("m"));
             p.pack_map(2);
             kv(p, "x", 1);
             kv(p, "y", 2);
         },
         "add m/y 2\n"},
        {"arrays are whole values",
         [](Packer& p) {
             p.pack_map(1);
             p.pack(std::string("a"));
             p.pack_array(1);
             p.pack(1);
         },
         [](Packer& p) {
             p.pack_map(1);
             p.pack(std::string("a"));
             p.pack_array(1);
             p.pack(2);
         },
         "replace a [2]\n"},
        {"reverse order, removals before additions",
         [](Packer& p) {
             p.pack_map(3);
             kv(p, "a", 1);
             kv(p, "b", 2);
             kv(p, "c", 3);
         },
         [](Packer& p) {
             p.pack_map(3);
             kv(p, "c", 4);
             kv(p, "d", 5);
             kv(p, "b", 2);
         },
         "replace c 4\nremove a null\nadd d 5\n"},
        {"binary keys are never found",
         [](Packer& p) {
             p.pack_map(1);
             p.pack_bin(1);
             p.pack_bin_body("k", 1);
             p.pack(1);
         },
         [](Packer& p) {
             p.pack_map(1);
             p.pack_bin(1);
             p.pack_bin_body("k", 1);
             p.pack(1);
         },
         "remove k null\nadd k 1\n"},
    };
    for (const Case& c : cases) {
        auto oldState = packed(c.oldState);
        auto newState = packed(c.newState);
        EXPECT_EQ(describe(Compare::getPatchList(oldState.get(), newState.get())), c.expected) << c.name;
    }
}

TEST(Compare, KeysThatAreNotTextThrow)
{
    auto oldState = packed([](Packer& p) {
        p.pack_map(1);
        p.pack(7);
        p.pack(1);
    });
    auto newState = packed([](Packer& p) { p.pack_map(0); });
    EXPECT_THROW(Compare::getPatchList(oldState.get(), newState.get()), msgpack::type_error);
    auto notMap = packed([](Packer& p) { p.pack(1); });
    EXPECT_THROW(Compare::getPatchList(notMap.get(), newState.get()), msgpack::type_error);
}

TEST(Compare, ContainsKeyComparesStringKeysOnly)
{
    auto m = packed([](Packer& p) {
        p.pack_map(2);
        p.pack(1);
        p.pack(0);
        kv(p, "ab", 2);
    });
    auto probe = packed([](Packer& p) {
        p.pack_map(3);
        kv(p, "ab", 0);
        kv(p, "a", 0);
        p.pack(1);
        p.pack(0);
    });
    const msgpack::object_map& entries = probe.get().via.map;
    EXPECT_TRUE(Compare::containsKey(m.get().via.map, entries.ptr[0]));
    EXPECT_FALSE(Compare::containsKey(m.get().via.map, entries.ptr[1]));
    EXPECT_FALSE(Compare::containsKey(m.get().via.map, entries.ptr[2])); // the int key 1 is skipped
}

TEST(Compare, MsgdebugPrintsTheTextForm)
{
    auto v = packed([](Packer& p) {
        p.pack_map(1);
        kv(p, "a", 1);
    });
    testing::internal::CaptureStdout();
    msgdebug(v.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"a\":1}\n");
}
