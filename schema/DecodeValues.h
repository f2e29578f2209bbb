// DecodeValues: the number forms of a state message read from their bytes (integers
// of every width, float 32 and 64), and the checked conversions the decoder applies to
// them. Used by the decoder's files only (DecodeContext.h). Pure; any thread.
#pragma once

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace netsync::schema::detail {

// std::bit_cast where the standard library has it; the same through memcpy where it
// does not yet (the browser build's library).
template <class To, class From>
inline To bitCast(const From& from)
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

// Float to int, truncating toward zero; NaN and values outside the int range
// give INT_MIN or INT_MAX, which no position or length accepts.
inline int toInt(float value)
{
    if (std::isnan(value) || value <= -2147483648.0f)
        return INT_MIN;
    if (value >= 2147483648.0f)
        return INT_MAX;
    return static_cast<int>(value);
}

inline float narrow(double value)
{
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX))
        return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

inline std::uint64_t littleEndian(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Total size (first byte included) of the number whose first byte is b.
inline int numberSize(unsigned char b)
{
    switch (b) {
    case 0xCA:
    case 0xCE:
    case 0xD2:
        return 5;
    case 0xCB:
    case 0xCF:
    case 0xD3:
        return 9;
    case 0xCC:
    case 0xD0:
        return 2;
    case 0xCD:
    case 0xD1:
        return 3;
    default:
        return 1;
    }
}

inline float numberValue(const unsigned char* p)
{
    const unsigned char b = p[0];
    const unsigned char* q = p + 1;
    if (b <= 0x7F)
        return static_cast<float>(b);
    if (b >= 0xE0)
        return static_cast<float>(static_cast<int>(b) - 256);
    switch (b) {
    case 0xCA:
        return bitCast<float>(static_cast<std::uint32_t>(littleEndian(q, 4)));
    case 0xCB:
        return narrow(bitCast<double>(littleEndian(q, 8)));
    case 0xCC:
        return static_cast<float>(littleEndian(q, 1));
    case 0xCD:
        return static_cast<float>(littleEndian(q, 2));
    case 0xCE:
        return static_cast<float>(littleEndian(q, 4));
    case 0xCF:
        return static_cast<float>(littleEndian(q, 8));
    case 0xD0:
        return static_cast<float>(static_cast<std::int8_t>(littleEndian(q, 1)));
    case 0xD1:
        return static_cast<float>(static_cast<std::int16_t>(littleEndian(q, 2)));
    case 0xD2:
        return static_cast<float>(static_cast<std::int32_t>(littleEndian(q, 4)));
    case 0xD3:
        return static_cast<float>(static_cast<std::int64_t>(littleEndian(q, 8)));
    default:
        return 0; // no number form: reads as 0
    }
}

} // namespace netsync::schema::detail
