// The decoder: reads a state message byte by byte, writes each field into its
// record through the by-name setters, creates child records, updates arrays and
// maps in place and fires the listeners in message order. Every read is checked
// against the message length and every position against its array or key
// snapshot; a message that does not fit raises DecodeError.
#include "schema/PrimitiveKind.h"
#include "schema/Schema.h"

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>

// std::bit_cast where the standard library has it; the same through memcpy where it
// does not yet (the browser build's library).
template <class To, class From> To bitCast(const From& from)
{
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
#endif
}

namespace netsync::schema {

namespace detail {

namespace {

template <std::size_t N> bool named(const std::string& s, const char (&name)[N])
{
    return s.size() == N - 1 && std::memcmp(s.data(), name, N - 1) == 0;
}

} // namespace

bool kindOf(const std::string& type, Kind* kind)
{
    // Dispatch on the first letter so that a name costs one comparison or two.
    if (type.empty())
        return false;
    Kind k;
    switch (type[0]) {
    case 's': if (!named(type, "string")) return false; k = Kind::String; break;
    case 'n': if (!named(type, "number")) return false; k = Kind::Number; break;
    case 'b': if (!named(type, "boolean")) return false; k = Kind::Boolean; break;
    case 'i':
        if (named(type, "int8")) k = Kind::Int8;
        else if (named(type, "int16")) k = Kind::Int16;
        else if (named(type, "int32")) k = Kind::Int32;
        else if (named(type, "int64")) k = Kind::Int64;
        else return false;
        break;
    case 'u':
        if (named(type, "uint8")) k = Kind::Uint8;
        else if (named(type, "uint16")) k = Kind::Uint16;
        else if (named(type, "uint32")) k = Kind::Uint32;
        else if (named(type, "uint64")) k = Kind::Uint64;
        else return false;
        break;
    case 'f':
        if (named(type, "float32")) k = Kind::Float32;
        else if (named(type, "float64")) k = Kind::Float64;
        else return false;
        break;
    default: return false;
    }
    *kind = k;
    return true;
}

namespace {

// Nesting limit for records inside records: keeps the decoder's recursion (and
// the release of a tree) within a small part of the stack.
constexpr int kMaxDepth = 256;

std::string demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string recordName(const Schema& s) { return demangled(typeid(s).name()); }

[[noreturn]] void invalidType(const std::string& type)
{
    throw std::invalid_argument("cannot decode invalid type: " + type);
}

// Float to int, truncating toward zero; NaN and values outside the int range
// give INT_MIN or INT_MAX, which no position or length accepts.
int toInt(float value)
{
    if (std::isnan(value) || value <= -2147483648.0f)
        return INT_MIN;
    if (value >= 2147483648.0f)
        return INT_MAX;
    return static_cast<int>(value);
}

float narrow(double value)
{
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX))
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

std::uint64_t littleEndian(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Total size (first byte included) of the number whose first byte is b.
int numberSize(unsigned char b)
{
    switch (b) {
    case 0xCA: case 0xCE: case 0xD2: return 5;
    case 0xCB: case 0xCF: case 0xD3: return 9;
    case 0xCC: case 0xD0: return 2;
    case 0xCD: case 0xD1: return 3;
    default: return 1;
    }
}

float numberValue(const unsigned char* p)
{
    const unsigned char b = p[0];
    const unsigned char* q = p + 1;
    if (b <= 0x7F)
        return static_cast<float>(b);
    if (b >= 0xE0)
        return static_cast<float>(static_cast<int>(b) - 256);
    switch (b) {
    case 0xCA: return bitCast<float>(static_cast<std::uint32_t>(littleEndian(q, 4)));
    case 0xCB: return narrow(bitCast<double>(littleEndian(q, 8)));
    case 0xCC: return static_cast<float>(littleEndian(q, 1));
    case 0xCD: return static_cast<float>(littleEndian(q, 2));
    case 0xCE: return static_cast<float>(littleEndian(q, 4));
    case 0xCF: return static_cast<float>(littleEndian(q, 8));
    case 0xD0: return static_cast<float>(static_cast<std::int8_t>(littleEndian(q, 1)));
    case 0xD1: return static_cast<float>(static_cast<std::int16_t>(littleEndian(q, 2)));
    case 0xD2: return static_cast<float>(static_cast<std::int32_t>(littleEndian(q, 4)));
    case 0xD3: return static_cast<float>(static_cast<std::int64_t>(littleEndian(q, 8)));
    default: return 0; // no number form: reads as 0
    }
}

struct MapFrame;

} // namespace

// The state of one outermost decode call, shared by the nested ones.
struct DecodeContext {
    const unsigned char* bytes;
    int total;
    Iterator* it;
    int depth = 0;
    MapFrame* frames = nullptr; // the map values being decoded, innermost first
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
            throw DecodeLimitError(std::string("the ") + container + " of field '" + field +
                                       "' would hold more than " + std::to_string(budget->limits.maxEntries) +
                                       " entries (this client's limit)",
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
        throw DecodeError(std::string("truncated ") + what + ": " + std::to_string(n) + " byte" +
                              (n == 1 ? "" : "s") + " needed, " + std::to_string(left < 0 ? 0 : left) + " left",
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

namespace {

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

float readNumber(DecodeContext& ctx)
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

void readString(DecodeContext& ctx, std::string& out)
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

template <class T> T readFixed(DecodeContext& ctx, const char* what)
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

template <Kind K> typename KindType<K>::type readValue(DecodeContext& ctx)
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
template <class F, class... A> void fire(DecodeContext& ctx, const F& listener, A&&... args)
{
    if (!listener)
        return;
    ctx.freeze();
    F copy = listener;
    copy(std::forward<A>(args)...);
}

} // namespace

void DecodeContext::freeze()
{
    ++epoch;
    // Frames are frozen outward, so the first frozen one ends the walk.
    for (MapFrame* f = frames; f != nullptr && !f->frozen; f = f->outer)
        f->freeze();
}

struct Decoder {
    static void part(Schema& s, DecodeContext& ctx);
    static void primitive(Schema& s, DecodeContext& ctx, const std::string& field, const std::string& type);
    static void ref(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static int array(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static int map(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field);
    static Schema* create(Schema& s, DecodeContext& ctx, std::type_index type);

    static void recordArray(Schema& s, DecodeContext& ctx, ArraySchema<char*>* view, std::type_index type,
                            int length, int count, const std::string& field);
    template <Kind K>
    static void valueArray(DecodeContext& ctx, ArraySchema<char*>* view, int length, int count,
                           const std::string& field);
    template <Kind K>
    static void valueEntry(DecodeContext& ctx, MapSchema<char*>* view, MapFrame& frame, bool hasPrevious,
                           int previous, const std::string& key, bool isNew, const std::string& field);
};

Schema* Decoder::create(Schema& s, DecodeContext& ctx, std::type_index type)
{
    Schema* child = s.createInstance(type);
    if (child == nullptr)
        throw DecodeError(recordName(s) + " cannot create a record of type " + demangled(type.name()),
                          ctx.offset());
    s.adoptRecord(child);
    // Charged once adopted, so a refused record is still released with its parent.
    ctx.charge(DecodeLimits::kRecordBytes +
               DecodeLimits::kTableEntryBytes * (child->fieldNames.size() + child->fieldTypes.size() +
                                                 child->elementTypes.size() + child->childTypes.size()));
    return child;
}

void Decoder::part(Schema& s, DecodeContext& ctx)
{
    if (ctx.depth >= kMaxDepth)
        throw DecodeError("records nested more than " + std::to_string(kMaxDepth) + " deep", ctx.offset());
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth(ctx.depth);

    std::vector<DataChange> changes;
    while (ctx.offset() < ctx.total) {
        const int at = ctx.offset();
        const unsigned char index = ctx.bytes[ctx.offset()++];
        if (index == protocol::RECORD_END)
            break;
        auto name = s.fieldNames.find(index);
        auto type = s.fieldTypes.find(index);
        if (name == s.fieldNames.end() || type == s.fieldTypes.end())
            throw DecodeError("unknown field index " + std::to_string(index) + " for " + recordName(s), at);
        const std::string& field = name->second;
        const std::string& typeName = type->second;

        int count = 1;
        if (named(typeName, "ref"))
            ref(s, ctx, index, field);
        else if (named(typeName, "map"))
            count = map(s, ctx, index, field);
        else if (named(typeName, "array"))
            count = array(s, ctx, index, field);
        else
            primitive(s, ctx, field, typeName);

        if (s.onChange && count > 0)
            changes.push_back(DataChange{field});
    }
    fire(ctx, s.onChange, changes);
}

void Decoder::primitive(Schema& s, DecodeContext& ctx, const std::string& field, const std::string& type)
{
    Kind kind;
    if (!kindOf(type, &kind))
        invalidType(type);
    switch (kind) {
    case Kind::String: s.setString(field, readValue<Kind::String>(ctx)); break;
    case Kind::Number: { float v = readValue<Kind::Number>(ctx); s.setNumber(field, v); break; }
    case Kind::Boolean: { bool v = readValue<Kind::Boolean>(ctx); s.setBoolean(field, v); break; }
    case Kind::Int8: { auto v = readValue<Kind::Int8>(ctx); s.setInt8(field, v); break; }
    case Kind::Uint8: { auto v = readValue<Kind::Uint8>(ctx); s.setUint8(field, v); break; }
    case Kind::Int16: { auto v = readValue<Kind::Int16>(ctx); s.setInt16(field, v); break; }
    case Kind::Uint16: { auto v = readValue<Kind::Uint16>(ctx); s.setUint16(field, v); break; }
    case Kind::Int32: { auto v = readValue<Kind::Int32>(ctx); s.setInt32(field, v); break; }
    case Kind::Uint32: { auto v = readValue<Kind::Uint32>(ctx); s.setUint32(field, v); break; }
    case Kind::Int64: { auto v = readValue<Kind::Int64>(ctx); s.setInt64(field, v); break; }
    case Kind::Uint64: { auto v = readValue<Kind::Uint64>(ctx); s.setUint64(field, v); break; }
    case Kind::Float32: { auto v = readValue<Kind::Float32>(ctx); s.setFloat32(field, v); break; }
    case Kind::Float64: { auto v = readValue<Kind::Float64>(ctx); s.setFloat64(field, v); break; }
    }
}

void Decoder::ref(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field)
{
    auto type = s.childTypes.find(index);
    if (type == s.childTypes.end())
        throw DecodeError("field '" + field + "' of " + recordName(s) + " has no record type", ctx.offset());
    if (ctx.at(protocol::NIL_VALUE)) {
        ++ctx.offset();
        s.setRef(field, nullptr);
        return;
    }
    Schema* child = s.getRef(field);
    if (child == nullptr) {
        child = create(s, ctx, type->second);
        s.setRef(field, child);
    }
    part(*child, ctx);
}

int Decoder::array(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field)
{
    const int at = ctx.offset();
    ArraySchema<char*>* view = s.getArray(field);
    if (view == nullptr)
        throw DecodeError(recordName(s) + " has no array for field '" + field + "'", at);
    const int length = toInt(readNumber(ctx));
    const int count = toInt(readNumber(ctx));
    if (length < 0)
        throw DecodeError("array length for field '" + field + "' is negative", at);

    auto child = s.childTypes.find(index);
    if (child != s.childTypes.end()) {
        recordArray(s, ctx, view, child->second, length, count, field);
    } else if (count > 0 || length < view->elementInfo().size(view)) {
        auto element = s.elementTypes.find(index);
        if (element == s.elementTypes.end())
            throw DecodeError("field '" + field + "' of " + recordName(s) + " has no element type", at);
        Kind kind;
        if (!kindOf(element->second, &kind))
            invalidType(element->second);
        withKind(kind, [&](auto k) {
            using T = typename KindType<decltype(k)::value>::type;
            if (*view->elementInfo().element != typeid(T))
                throw DecodeError("the array of field '" + field + "' does not hold " + element->second + " values",
                                  at);
            valueArray<decltype(k)::value>(ctx, view, length, count, field);
        });
    }
    s.setArray(field, view);
    return count;
}

void Decoder::recordArray(Schema& s, DecodeContext& ctx, ArraySchema<char*>* view, std::type_index type, int length,
                          int count, const std::string& field)
{
    const ArrayInfo& info = view->elementInfo();
    if (info.records == nullptr || (*info.pointee != typeid(char) && std::type_index(*info.pointee) != type))
        throw DecodeError("the array of field '" + field + "' does not hold " + demangled(type.name()) + " records",
                          ctx.offset());
    const ArrayRecordOps& ops = *info.records;

    if (length < ops.size(view)) {
        for (int p = length; p < ops.size(view); ++p) {
            Schema* r = ops.get(view, p);
            if (r != nullptr)
                fire(ctx, r->onRemove);
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, r, p);
            }
        }
        const int before = ops.size(view);
        ops.truncate(view, length);
        if (before > length)
            ctx.refund(DecodeLimits::kElementBytes * static_cast<std::size_t>(before - length));
    }

    bool moved = false;
    for (int k = 0; k < count; ++k) {
        const int positionAt = ctx.offset();
        const int position = toInt(readNumber(ctx));
        int previous = -1;
        int previousAt = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            moved = true;
        }
        int size = ops.size(view);
        if (position < 0 || position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." +
                                  std::to_string(size) + " for field '" + field + "'",
                              positionAt);
        if (previous != -1 && (previous < 0 || previous >= size))
            throw DecodeError("previous array position " + std::to_string(previous) + " is not an element (" +
                                  std::to_string(size) + " elements) for field '" + field + "'",
                              previousAt);

        bool isNew = moved ? previous == -1 : position >= size;
        Schema* record = nullptr;
        if (!isNew) {
            record = ops.get(view, previous != -1 ? previous : position);
            isNew = record == nullptr;
        }
        if (isNew)
            record = create(s, ctx, type);

        if (ctx.at(protocol::NIL_VALUE)) {
            ++ctx.offset();
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, record, position);
            }
            continue;
        }
        part(*record, ctx);
        size = ops.size(view); // listeners of the entry may have changed the array
        if (position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." +
                                  std::to_string(size) + " for field '" + field + "'",
                              positionAt);
        if (position == size) {
            ctx.roomFor(size, "array", field);
            ctx.charge(DecodeLimits::kElementBytes);
        }
        ops.put(view, position, record);
        const Event event = isNew ? Event::Add : Event::Change;
        if (ops.listens(view, event)) {
            ctx.freeze();
            ops.notify(view, event, ops.get(view, position), position);
        }
    }
}

template <Kind K>
void Decoder::valueArray(DecodeContext& ctx, ArraySchema<char*>* view, int length, int count, const std::string& field)
{
    using T = typename KindType<K>::type;
    ArraySchema<T>* array = arrayOf<T>(view); // the caller checked the element type
    auto& items = array->items;

    if (static_cast<std::size_t>(length) < items.size()) {
        for (std::size_t p = static_cast<std::size_t>(length); p < items.size(); ++p)
            fire(ctx, array->onRemove, T(items[p]), static_cast<int>(p));
        if (items.size() > static_cast<std::size_t>(length)) {
            ctx.refund(DecodeLimits::kElementBytes * (items.size() - static_cast<std::size_t>(length)));
            items.resize(static_cast<std::size_t>(length));
        }
    }

    bool moved = false;
    for (int k = 0; k < count; ++k) {
        const int positionAt = ctx.offset();
        const int position = toInt(readNumber(ctx));
        int previous = -1;
        int previousAt = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            moved = true;
        }
        const int size = static_cast<int>(items.size());
        if (position < 0 || position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." +
                                  std::to_string(size),
                              positionAt);
        if (previous != -1 && (previous < 0 || previous >= size))
            throw DecodeError("previous array position " + std::to_string(previous) + " is not an element (" +
                                  std::to_string(size) + " elements)",
                              previousAt);
        const bool isNew = moved ? previous == -1 : position >= size;
        T value = readValue<K>(ctx);
        if (position == static_cast<int>(items.size())) {
            ctx.roomFor(position, "array", field);
            ctx.charge(DecodeLimits::kElementBytes);
        }
        array->setAt(position, value);
        fire(ctx, isNew ? array->onAdd : array->onChange, T(items[static_cast<std::size_t>(position)]), position);
    }
}

int Decoder::map(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field)
{
    const int at = ctx.offset();
    MapSchema<char*>* view = s.getMap(field);
    if (view == nullptr)
        throw DecodeError(recordName(s) + " has no map for field '" + field + "'", at);
    const MapInfo& info = view->elementInfo();
    const int count = toInt(readNumber(ctx));

    auto child = s.childTypes.find(index);
    const bool records = child != s.childTypes.end();
    if (records && (info.records == nullptr ||
                    (*info.pointee != typeid(char) && std::type_index(*info.pointee) != child->second)))
        throw DecodeError("the map of field '" + field + "' does not hold " + demangled(child->second.name()) +
                              " records",
                          at);

    MapFrame frame(ctx, view, info);
    bool moved = false;
    bool haveKind = false;
    Kind kind = Kind::String;
    std::string keyText;

    for (int k = 0; k < count; ++k) {
        if (ctx.offset() >= ctx.total || ctx.bytes[ctx.offset()] == protocol::RECORD_END)
            break;

        bool hasPrevious = false;
        int previous = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            const int previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            if (previous < 0 || previous >= frame.size)
                throw DecodeError("previous key position " + std::to_string(previous) +
                                      " is outside the key snapshot (" + std::to_string(frame.size) +
                                      " keys) for field '" + field + "'",
                                  previousAt);
            // An empty previous key means "no previous key", like no INDEX_MOVED at all.
            hasPrevious = !frame.key(previous).empty();
            moved = true;
        }

        ctx.need(1, "map key");
        const int keyAt = ctx.offset();
        const unsigned char first = ctx.bytes[keyAt];
        const bool keyIsNumber = first < 0x80 || (first >= 0xCA && first <= 0xD3);
        int keyPosition = -1;
        if (keyIsNumber) {
            keyPosition = toInt(readNumber(ctx));
            if (keyPosition < 0 || keyPosition >= frame.size)
                throw DecodeError("key position " + std::to_string(keyPosition) + " is outside the key snapshot (" +
                                      std::to_string(frame.size) + " keys) for field '" + field + "'",
                                  keyAt);
        } else {
            readString(ctx, keyText);
        }
        // Resolved at each use: freezing the snapshot moves number keys into it.
        auto key = [&]() -> const std::string& { return keyIsNumber ? frame.key(keyPosition) : keyText; };

        if (!records) {
            const bool isNew = moved ? (!hasPrevious && keyIsNumber) : !info.has(view, key());
            if (!haveKind) {
                auto element = s.elementTypes.find(index);
                if (element == s.elementTypes.end())
                    throw DecodeError("field '" + field + "' of " + recordName(s) + " has no element type", keyAt);
                if (!kindOf(element->second, &kind))
                    invalidType(element->second);
                withKind(kind, [&](auto kk) {
                    using T = typename KindType<decltype(kk)::value>::type;
                    if (*info.element != typeid(T))
                        throw DecodeError("the map of field '" + field + "' does not hold " + element->second +
                                              " values",
                                          keyAt);
                });
                haveKind = true;
            }
            withKind(kind, [&](auto kk) {
                valueEntry<decltype(kk)::value>(ctx, view, frame, hasPrevious, previous, key(), isNew, field);
            });
            continue;
        }

        // One lookup of the key serves the whole entry while no map may have changed.
        const MapRecordOps& ops = *info.records;
        bool present = false;
        Schema* existing;
        if (keyIsNumber && !frame.frozen) {
            // The snapshot is still the live map: the position names the entry.
            existing = ops.at(view, keyPosition);
            present = true;
        } else {
            existing = ops.find(view, key(), &present);
        }
        unsigned lookedUp = ctx.epoch;
        bool isNew = moved ? (!hasPrevious && keyIsNumber) : !present;

        Schema* record = nullptr;
        if (isNew) {
            record = create(s, ctx, child->second);
        } else if (hasPrevious) {
            bool found = false;
            record = ops.find(view, frame.key(previous), &found);
            if (!found)
                throw DecodeError("previous key '" + frame.key(previous) + "' is not in the map of field '" +
                                      field + "'",
                                  keyAt);
        } else {
            record = existing;
        }

        if (ctx.at(protocol::NIL_VALUE)) {
            ++ctx.offset();
            if (record != nullptr)
                fire(ctx, record->onRemove);
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, record, key());
            }
            ctx.freeze();
            if (info.has(view, key()))
                ctx.refund(DecodeLimits::kEntryBytes + key().size());
            info.erase(view, key());
            continue;
        }
        if (record == nullptr) {
            record = create(s, ctx, child->second);
            isNew = true;
        }
        part(*record, ctx);
        if (lookedUp != ctx.epoch)
            present = info.has(view, key()); // listeners ran: look again
        if (!present) {
            ctx.roomFor(info.size(view), "map", field);
            ctx.charge(DecodeLimits::kEntryBytes + key().size());
            ctx.freeze();
            ops.insert(view, key(), record);
        }
        const Event event = isNew ? Event::Add : Event::Change;
        if (ops.listens(view, event)) {
            ctx.freeze();
            ops.notify(view, event, record, key());
        }
    }
    s.setMap(field, view);
    return count;
}

template <Kind K>
void Decoder::valueEntry(DecodeContext& ctx, MapSchema<char*>* view, MapFrame& frame, bool hasPrevious, int previous,
                         const std::string& keyRef, bool isNew, const std::string& field)
{
    using T = typename KindType<K>::type;
    MapSchema<T>* map = mapOf<T>(view); // the caller checked the element type
    // keyRef may point into the live map; keep positions to re-resolve it.
    const std::string key = keyRef;

    T element{};
    if (!isNew) {
        if (hasPrevious) {
            auto it = map->items.find(frame.key(previous));
            if (it == map->items.end())
                throw DecodeError("previous key '" + frame.key(previous) + "' is not in the map", ctx.offset());
            element = it->second;
        } else {
            auto it = map->items.find(key);
            if (it != map->items.end())
                element = it->second;
        }
    }
    if (ctx.at(protocol::NIL_VALUE)) {
        ++ctx.offset();
        fire(ctx, map->onRemove, element, key);
        ctx.freeze();
        if (map->items.erase(key) > 0)
            ctx.refund(DecodeLimits::kEntryBytes + key.size());
        return;
    }
    T value = readValue<K>(ctx);
    if (!map->has(key)) {
        ctx.roomFor(static_cast<int>(map->items.size()), "map", field);
        ctx.charge(DecodeLimits::kEntryBytes + key.size());
    }
    ctx.freeze();
    map->items.insert_or_assign(key, std::move(value));
    fire(ctx, isNew ? map->onAdd : map->onChange, T(map->items.find(key)->second), key);
}

} // namespace detail

float decodeNumber(const unsigned char* bytes, int totalBytes, Iterator* it)
{
    detail::DecodeContext ctx{bytes, totalBytes, it};
    return detail::readNumber(ctx);
}

float decodeNumber(const unsigned char* bytes, Iterator* it) { return decodeNumber(bytes, INT_MAX, it); }

void Schema::decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, int totalBytes,
                                 Iterator* it)
{
    detail::DecodeContext ctx{bytes, totalBytes, it};
    detail::Decoder::primitive(*this, ctx, field, type);
}

void Schema::decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, Iterator* it)
{
    decodePrimitiveType(std::move(field), std::move(type), bytes, INT_MAX, it);
}

void Schema::decode(const unsigned char* bytes, int totalBytes, Iterator* it) { decode(bytes, totalBytes, it, nullptr); }

void Schema::decode(const unsigned char* bytes, int totalBytes, Iterator* it, DecodeBudget* budget)
{
    Iterator own;
    detail::DecodeContext ctx{bytes, totalBytes, it != nullptr ? it : &own};
    ctx.budget = budget;
    if (ctx.offset() < 0)
        throw DecodeError("cursor before the start of the message", ctx.offset());
    detail::Decoder::part(*this, ctx);
}

} // namespace netsync::schema
