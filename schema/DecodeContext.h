// DecodeContext: the state of one decode call as the decoder's files share it: the
// message and its cursor with every read checked against the message length, the
// decode budget (DecodeLimits), the key snapshots of the maps being decoded, reading
// one value of each kind, and the listener call that freezes the snapshots first. The
// Decoder's parts: records and primitives (Decode.cpp), arrays (DecodeArray.cpp),
// maps (DecodeMap.cpp). Internal to schema/; the thread of the decode call.
#pragma once

#include "protocol/StateMarkers.h"
#include "schema/DecodeValues.h"
#include "schema/PrimitiveKind.h"
#include "schema/Schema.h"

#include <string>
#include <typeindex>
#include <vector>

namespace netsync::schema::detail {

struct MapFrame;

// The state of one outermost decode call, shared by the nested ones.
struct DecodeContext {
    const unsigned char* bytes;
    int total;
    Iterator* it;
    int depth = 0;
    MapFrame* frames = nullptr;     // the map values being decoded, innermost first
    DecodeBudget* budget = nullptr; // null: no limits

    // Raises DecodeLimitError unless the tree may grow by `bytes` (estimated).
    void charge(std::size_t bytes)
    {
        if (budget == nullptr)
            return;
        const std::size_t max = budget->limits.maxStateBytes;
        if (budget->usedBytes > max || bytes > max - budget->usedBytes) [[unlikely]]
            throw DecodeLimitError("the state would take more than " + std::to_string(max >> 10) +
                                       " KiB (this client's limit)",
                                   it->offset);
        budget->usedBytes += bytes;
    }
    void refund(std::size_t bytes)
    {
        if (budget != nullptr)
            budget->usedBytes -= bytes < budget->usedBytes ? bytes : budget->usedBytes;
    }
    // Raises DecodeLimitError unless a container holding `size` entries may take one more.
    void roomFor(int size, const char* container, const std::string& field)
    {
        if (budget != nullptr && size >= budget->limits.maxEntries) [[unlikely]]
            throw DecodeLimitError(std::string("the ") + container + " of field '" + field + "' would hold more than " +
                                       std::to_string(budget->limits.maxEntries) + " entries (this client's limit)",
                                   it->offset);
    }

    int& offset() { return it->offset; }

    // Raises DecodeError unless n more bytes lie inside the message.
    void need(int n, const char* what)
    {
        if (it->offset < 0 || n > total - it->offset) [[unlikely]]
            truncated(n, what);
    }
    [[noreturn]] [[gnu::cold]] [[gnu::noinline]] void truncated(int n, const char* what)
    {
        const int left = total - it->offset;
        throw DecodeError(std::string("truncated ") + what + ": " + std::to_string(n) + " byte" + (n == 1 ? "" : "s") +
                              " needed, " + std::to_string(left < 0 ? 0 : left) + " left",
                          it->offset);
    }

    // Bumped whenever a map may change (see freeze), so that a key lookup
    // made before can be trusted while it stays the same.
    unsigned epoch = 0;

    bool at(unsigned char marker) const { return it->offset < total && bytes[it->offset] == marker; }

    // Takes the key snapshot of every map value still reading its live map.
    // Called before anything that may change a map: an insertion, an erase and
    // every listener (a listener may change any map).
    void freeze();
};

// The key snapshot of one map value. Until something may change the map, the
// snapshot is the live map itself; freeze() copies the keys just before that.
struct MapFrame {
    DecodeContext& ctx;
    MapFrame* outer;
    const void* map;
    const MapInfo& info;
    int size;
    bool frozen = false;
    std::vector<std::string> keys;

    MapFrame(DecodeContext& c, const void* m, const MapInfo& i)
        : ctx(c), outer(c.frames), map(m), info(i), size(i.size(m))
    {
        ctx.frames = this;
    }
    ~MapFrame() { ctx.frames = outer; }
    MapFrame(const MapFrame&) = delete;
    MapFrame& operator=(const MapFrame&) = delete;

    const std::string& key(int position) const
    {
        return frozen ? keys[static_cast<std::size_t>(position)] : info.keyAt(map, position);
    }
    void freeze()
    {
        keys.reserve(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            keys.push_back(info.keyAt(map, i));
        frozen = true;
    }
};

inline void DecodeContext::freeze()
{
    ++epoch;
    // Frames are frozen outward, so the first frozen one ends the walk.
    for (MapFrame* f = frames; f != nullptr && !f->frozen; f = f->outer)
        f->freeze();
}

inline float readNumber(DecodeContext& ctx)
{
    ctx.need(1, "number");
    const unsigned char first = ctx.bytes[ctx.offset()];
    if (first <= 0x7F) { // the common small integer
        ++ctx.offset();
        return static_cast<float>(first);
    }
    const int size = numberSize(ctx.bytes[ctx.offset()]);
    ctx.need(size, "number");
    const float value = numberValue(ctx.bytes + ctx.offset());
    ctx.offset() += size;
    return value;
}

inline void readString(DecodeContext& ctx, std::string& out)
{
    ctx.need(1, "string");
    const int length = ctx.bytes[ctx.offset()] & 0x1F;
    ctx.need(1 + length, "string");
    const char* text = reinterpret_cast<const char*>(ctx.bytes + ctx.offset() + 1);
    const void* zero = std::memchr(text, 0, static_cast<std::size_t>(length));
    out.assign(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text)
                          : static_cast<std::size_t>(length));
    ctx.offset() += 1 + length;
}

template <class T>
T readFixed(DecodeContext& ctx, const char* what)
{
    ctx.need(static_cast<int>(sizeof(T)), what);
    const std::uint64_t raw = littleEndian(ctx.bytes + ctx.offset(), static_cast<int>(sizeof(T)));
    ctx.offset() += static_cast<int>(sizeof(T));
    if constexpr (std::is_same_v<T, float>)
        return bitCast<float>(static_cast<std::uint32_t>(raw));
    else if constexpr (std::is_same_v<T, double>)
        return bitCast<double>(raw);
    else
        return static_cast<T>(raw);
}

template <Kind K>
typename KindType<K>::type readValue(DecodeContext& ctx)
{
    using T = typename KindType<K>::type;
    if constexpr (K == Kind::String) {
        std::string s;
        readString(ctx, s);
        return s;
    } else if constexpr (K == Kind::Number) {
        return readNumber(ctx);
    } else if constexpr (K == Kind::Boolean) {
        ctx.need(1, "boolean");
        return ctx.bytes[ctx.offset()++] != 0;
    } else {
        return readFixed<T>(ctx, "fixed-width value");
    }
}

// Calls a listener through a copy, since it may replace itself while it runs.
template <class F, class... A>
void fire(DecodeContext& ctx, const F& listener, A&&... args)
{
    if (!listener)
        return;
    ctx.freeze();
    F copy = listener;
    copy(std::forward<A>(args)...);
}

// Nesting limit for records inside records: keeps the decoder's recursion (and
// the release of a tree) within a small part of the stack.
constexpr int kMaxDepth = 256;

// The record's class name, for error texts.
std::string demangled(const char* name);
std::string recordName(const Schema& s);
[[noreturn]] void invalidType(const std::string& type);

struct Decoder {
    static void part(Schema& s, DecodeContext& ctx);
    static void primitive(Schema& s, DecodeContext& ctx, const std::string& field, const std::string& type);
    static void ref(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static int array(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static int map(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static Schema* create(Schema& s, DecodeContext& ctx, std::type_index type);

    static void recordArray(Schema& s, DecodeContext& ctx, ArraySchema<char*>* view, std::type_index type, int length,
                            int count, const std::string& field);
    template <Kind K>
    static void valueArray(DecodeContext& ctx, ArraySchema<char*>* view, int length, int count,
                           const std::string& field);
    template <Kind K>
    static void valueEntry(DecodeContext& ctx, MapSchema<char*>* view, MapFrame& frame, bool hasPrevious, int previous,
                           const std::string& key, bool isNew, const std::string& field);
};

} // namespace netsync::schema::detail
