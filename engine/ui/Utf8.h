// Utf8: counting and cutting UTF-8 text by characters (code points), for text fields.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace engine::utf8 {

// Number of code points; a malformed byte counts as one character.
std::size_t length(const std::string& text);
// The first `characters` code points of text (never splits a character).
std::string prefix(const std::string& text, std::size_t characters);
// text without its last code point.
std::string dropLast(const std::string& text);

} // namespace engine::utf8
