// The decoder: reads a state message byte by byte, writes each field into its
// record through the by-name setters, creates child records, updates arrays and
// maps in place and fires the listeners in message order. Every read is checked
// against the message length and every position against its array or key
// snapshot; a message that does not fit raises DecodeError. This file holds the
// records, their primitive fields and references, and the entry points; arrays and
// maps are DecodeArray.cpp and DecodeMap.cpp, the shared state DecodeContext.h.
#include "schema/DecodeContext.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace netsync::schema {

namespace detail {

namespace {

template <std::size_t N>
bool named(const std::string& s, const char (&name)[N])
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
    case 's':
        if (!named(type, "string"))
            return false;
        k = Kind::String;
        break;
    case 'n':
        if (!named(type, "number"))
            return false;
        k = Kind::Number;
        break;
    case 'b':
        if (!named(type, "boolean"))
            return false;
        k = Kind::Boolean;
        break;
    case 'i':
        if (named(type, "int8"))
            k = Kind::Int8;
        else if (named(type, "int16"))
            k = Kind::Int16;
        else if (named(type, "int32"))
            k = Kind::Int32;
        else if (named(type, "int64"))
            k = Kind::Int64;
        else
            return false;
        break;
    case 'u':
        if (named(type, "uint8"))
            k = Kind::Uint8;
        else if (named(type, "uint16"))
            k = Kind::Uint16;
        else if (named(type, "uint32"))
            k = Kind::Uint32;
        else if (named(type, "uint64"))
            k = Kind::Uint64;
        else
            return false;
        break;
    case 'f':
        if (named(type, "float32"))
            k = Kind::Float32;
        else if (named(type, "float64"))
            k = Kind::Float64;
        else
            return false;
        break;
    default:
        return false;
    }
    *kind = k;
    return true;
}

namespace {

// A record type's name for error texts, read from the compilers' (Itanium) form of
// type names: classes with their namespaces and template arguments ("N2ns3BoxI6PlayerEE"
// is "ns::Box<Player>"), the common built-in types and integer arguments. Anything
// else leaves the name as the compiler wrote it. (The C++ runtime's whole demangler
// would add 46 KB to the browser's download for these texts.)
class TypeNameReader {
public:
    explicit TypeNameReader(const char* name) : p_(name), end_(name + std::strlen(name)) {}
    bool read(std::string& out) { return type(out) && p_ == end_; }

private:
    bool type(std::string& out)
    {
        static constexpr std::pair<char, const char*> builtins[] = {{'v', "void"},
                                                                    {'b', "bool"},
                                                                    {'c', "char"},
                                                                    {'a', "signed char"},
                                                                    {'h', "unsigned char"},
                                                                    {'s', "short"},
                                                                    {'t', "unsigned short"},
                                                                    {'i', "int"},
                                                                    {'j', "unsigned int"},
                                                                    {'l', "long"},
                                                                    {'m', "unsigned long"},
                                                                    {'x', "long long"},
                                                                    {'y', "unsigned long long"},
                                                                    {'f', "float"},
                                                                    {'d', "double"}};
        if (p_ == end_)
            return false;
        if (*p_ == 'N') {
            ++p_;
            for (bool first = true; p_ != end_ && *p_ != 'E'; first = false) {
                if (!first)
                    out += "::";
                if (!component(out))
                    return false;
            }
            return p_ != end_ && *p_++ == 'E';
        }
        if (std::isdigit(static_cast<unsigned char>(*p_)))
            return component(out);
        for (const auto& [code, text] : builtins)
            if (*p_ == code) {
                ++p_;
                out += text;
                return true;
            }
        return false;
    }
    // A source name ("6Player") and its template arguments, if any.
    bool component(std::string& out)
    {
        std::size_t n = 0;
        if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_)))
            return false;
        while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_)))
            n = n * 10 + std::size_t(*p_++ - '0');
        if (n == 0 || n > std::size_t(end_ - p_))
            return false;
        out.append(p_, n);
        p_ += n;
        if (p_ == end_ || *p_ != 'I')
            return true;
        ++p_;
        out += '<';
        for (bool first = true; p_ != end_ && *p_ != 'E'; first = false) {
            if (!first)
                out += ", ";
            if (*p_ == 'L') { // an integer argument: L, its type, its digits (n: minus), E
                ++p_;
                std::string ignored;
                if (!type(ignored))
                    return false;
                if (p_ != end_ && *p_ == 'n') {
                    out += '-';
                    ++p_;
                }
                while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_)))
                    out += *p_++;
                if (p_ == end_ || *p_++ != 'E')
                    return false;
            } else if (!type(out))
                return false;
        }
        if (p_ == end_)
            return false;
        ++p_;
        out += '>';
        return true;
    }

    const char* p_;
    const char* end_;
};

} // namespace

std::string demangled(const char* name)
{
    std::string out;
    return TypeNameReader(name).read(out) ? out : std::string(name);
}

std::string recordName(const Schema& s) { return demangled(typeid(s).name()); }

// The name comes from a record's type tables or from the caller of decodePrimitiveType, not from
// the message, and the exception is std::invalid_argument. Code that catches only DecodeError does
// not see it.
[[noreturn]] void invalidType(const std::string& type)
{
    throw std::invalid_argument("cannot decode invalid type: " + type);
}

Schema* Decoder::create(Schema& s, DecodeContext& ctx, std::type_index type)
{
    Schema* child = s.createInstance(type);
    if (child == nullptr)
        throw DecodeError(recordName(s) + " cannot create a record of type " + demangled(type.name()), ctx.offset());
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
    case Kind::String:
        s.setString(field, readValue<Kind::String>(ctx));
        break;
    case Kind::Number: {
        float v = readValue<Kind::Number>(ctx);
        s.setNumber(field, v);
        break;
    }
    case Kind::Boolean: {
        bool v = readValue<Kind::Boolean>(ctx);
        s.setBoolean(field, v);
        break;
    }
    case Kind::Int8: {
        auto v = readValue<Kind::Int8>(ctx);
        s.setInt8(field, v);
        break;
    }
    case Kind::Uint8: {
        auto v = readValue<Kind::Uint8>(ctx);
        s.setUint8(field, v);
        break;
    }
    case Kind::Int16: {
        auto v = readValue<Kind::Int16>(ctx);
        s.setInt16(field, v);
        break;
    }
    case Kind::Uint16: {
        auto v = readValue<Kind::Uint16>(ctx);
        s.setUint16(field, v);
        break;
    }
    case Kind::Int32: {
        auto v = readValue<Kind::Int32>(ctx);
        s.setInt32(field, v);
        break;
    }
    case Kind::Uint32: {
        auto v = readValue<Kind::Uint32>(ctx);
        s.setUint32(field, v);
        break;
    }
    case Kind::Int64: {
        auto v = readValue<Kind::Int64>(ctx);
        s.setInt64(field, v);
        break;
    }
    case Kind::Uint64: {
        auto v = readValue<Kind::Uint64>(ctx);
        s.setUint64(field, v);
        break;
    }
    case Kind::Float32: {
        auto v = readValue<Kind::Float32>(ctx);
        s.setFloat32(field, v);
        break;
    }
    case Kind::Float64: {
        auto v = readValue<Kind::Float64>(ctx);
        s.setFloat64(field, v);
        break;
    }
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

} // namespace detail

// Reads one number at the cursor and advances it. The context is made for this call alone, without
// a budget or map frames; it must not be null here.
float decodeNumber(const unsigned char* bytes, int totalBytes, Iterator* it)
{
    detail::DecodeContext ctx{bytes, totalBytes, it};
    return detail::readNumber(ctx);
}

// INT_MAX stands for an unknown length, so the caller has to ensure that the whole number is
// present.
float decodeNumber(const unsigned char* bytes, Iterator* it) { return decodeNumber(bytes, INT_MAX, it); }

// Reads one value for a named field outside a full pass: the setter runs, but no field index is
// read and onChange is not fired. it must not be null.
void Schema::decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, int totalBytes,
                                 Iterator* it)
{
    detail::DecodeContext ctx{bytes, totalBytes, it};
    detail::Decoder::primitive(*this, ctx, field, type);
}

void Schema::decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, Iterator* it)
{
    // Without a length the end of the data is not known, so the caller has to provide the complete
    // value.
    decodePrimitiveType(std::move(field), std::move(type), bytes, INT_MAX, it);
}

void Schema::decode(const unsigned char* bytes, int totalBytes, Iterator* it)
{
    decode(bytes, totalBytes, it, nullptr);
}

void Schema::decode(const unsigned char* bytes, int totalBytes, Iterator* it, DecodeBudget* budget)
{
    // Replaces a null it; the position reached is then not visible to the caller.
    Iterator own;
    detail::DecodeContext ctx{bytes, totalBytes, it != nullptr ? it : &own};
    ctx.budget = budget;
    // part tests only the upper end before it reads a field index, so a negative cursor has to be
    // refused here.
    if (ctx.offset() < 0)
        throw DecodeError("cursor before the start of the message", ctx.offset());
    // Writes straight into this record, with no rollback: if it raises, the fields read so far
    // stay changed and their listeners have already run.
    detail::Decoder::part(*this, ctx);
}

} // namespace netsync::schema
