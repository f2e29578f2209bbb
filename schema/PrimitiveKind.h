// The primitive type names of state fields and the C++ value type of each, for
// the decoder and the base container accessors. Internal to the schema library.
#pragma once

#include <string>
#include <type_traits>

namespace netsync::schema::detail {

enum class Kind { String, Number, Boolean, Int8, Uint8, Int16, Uint16, Int32, Uint32, Int64, Uint64, Float32, Float64 };

// Sets *kind for a primitive type name; false for any other name.
bool kindOf(const std::string& type, Kind* kind);

template <Kind K>
struct KindType;
template <>
struct KindType<Kind::String> {
    using type = std::string;
};
template <>
struct KindType<Kind::Number> {
    using type = float;
};
template <>
struct KindType<Kind::Boolean> {
    using type = bool;
};
template <>
struct KindType<Kind::Int8> {
    using type = signed char;
};
template <>
struct KindType<Kind::Uint8> {
    using type = unsigned char;
};
template <>
struct KindType<Kind::Int16> {
    using type = short;
};
template <>
struct KindType<Kind::Uint16> {
    using type = unsigned short;
};
template <>
struct KindType<Kind::Int32> {
    using type = int;
};
template <>
struct KindType<Kind::Uint32> {
    using type = unsigned int;
};
template <>
struct KindType<Kind::Int64> {
    using type = long;
};
template <>
struct KindType<Kind::Uint64> {
    using type = unsigned long;
};
template <>
struct KindType<Kind::Float32> {
    using type = float;
};
template <>
struct KindType<Kind::Float64> {
    using type = double;
};

// Calls f(std::integral_constant<Kind, K>{}) for the run-time kind k.
template <class F>
decltype(auto) withKind(Kind k, F&& f)
{
    using K = Kind;
    switch (k) {
    case K::String:
        return f(std::integral_constant<K, K::String>{});
    case K::Number:
        return f(std::integral_constant<K, K::Number>{});
    case K::Boolean:
        return f(std::integral_constant<K, K::Boolean>{});
    case K::Int8:
        return f(std::integral_constant<K, K::Int8>{});
    case K::Uint8:
        return f(std::integral_constant<K, K::Uint8>{});
    case K::Int16:
        return f(std::integral_constant<K, K::Int16>{});
    case K::Uint16:
        return f(std::integral_constant<K, K::Uint16>{});
    case K::Int32:
        return f(std::integral_constant<K, K::Int32>{});
    case K::Uint32:
        return f(std::integral_constant<K, K::Uint32>{});
    case K::Int64:
        return f(std::integral_constant<K, K::Int64>{});
    case K::Uint64:
        return f(std::integral_constant<K, K::Uint64>{});
    case K::Float32:
        return f(std::integral_constant<K, K::Float32>{});
    case K::Float64:
        break;
    }
    return f(std::integral_constant<K, K::Float64>{});
}

} // namespace netsync::schema::detail
