// Truncation of a decoded float to an int that stays defined for every value.
// Used by the records (mapType) and by the scenes that turn state numbers into
// clock texts, animal numbers, item types and seat indexes. Any thread.
#pragma once

#include <cmath>
#include <limits>

namespace netsync::schema {

// Toward zero like static_cast<int>; NaN gives 0, out-of-range values saturate.
inline int truncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace netsync::schema
