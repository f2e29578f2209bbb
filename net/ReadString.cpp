/*
 * Reads the length byte as signed, so 128 to 255 turn negative: the copy treats them as empty, the
 * fit check rejects them.
 */
#include "net/ReadString.h"

#include <cstring>

char* netsync_readstr(const char* data, int offset)
{
    const signed char len = static_cast<signed char>(data[offset]);
    const int n = len < 0 ? 0 : len;
    char* out = new char[n + 1];
    std::memcpy(out, data + offset + 1, static_cast<std::size_t>(n));
    out[n] = '\0';
    return out;
}

bool netsync_strfits(const char* data, int offset, int length)
{
    if (offset < 0 || offset >= length)
        return false;
    const signed char len = static_cast<signed char>(data[offset]);
    // Offset 1 with length byte 3 needs a message of at least 5 bytes.
    return len >= 0 && offset + 1 + len <= length;
}
