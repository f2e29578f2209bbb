/*
 * Counts and cuts UTF-8 text by walking it from the start, one character at a time. All three
 * public functions step with charLength(), so they agree on where characters begin, even in
 * malformed text.
 */
#include "engine/ui/Utf8.h"

namespace engine::utf8 {

namespace {
// Byte length of the character starting at i (1 for a malformed or cut-off sequence).
std::size_t charLength(const std::string& s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if ((c & 0xE0) == 0xC0)
        n = 2;
    else if ((c & 0xF0) == 0xE0)
        n = 3;
    else if ((c & 0xF8) == 0xF0)
        n = 4;
    // A lead byte that promises more than the text holds counts alone, which also keeps the loop
    // below in bounds.
    if (i + n > s.size())
        return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}
} // namespace

std::size_t length(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += charLength(text, i))
        ++count;
    return count;
}

std::string prefix(const std::string& text, std::size_t characters)
{
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < characters; ++count)
        i += charLength(text, i);
    return text.substr(0, i);
}

// Remembers where the last character began: "a" plus a two-byte character leaves last at 1, so "a"
// remains. Empty text stays empty.
std::string dropLast(const std::string& text)
{
    std::size_t i = 0, last = 0;
    while (i < text.size()) {
        last = i;
        i += charLength(text, i);
    }
    return text.substr(0, last);
}

} // namespace engine::utf8
