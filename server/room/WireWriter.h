// WireWriter: appends the primitive value forms of the state encoding to a byte
// string (variable-length numbers with little-endian payloads, short strings,
// booleans, the record and collection markers).
//
// Used by the state encoder and the room's frame builders. Plain functions with no
// state; safe on any thread.
#pragma once

#include "protocol/StateMarkers.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace server::wire {

// (The markers and the short string's limit are protocol/StateMarkers.h's.)

// Smallest number form for an integer: fixints, then 8/16/32-bit forms.
void writeInt(std::string& out, std::int64_t value);

// Smallest number form for a float: an integer form when the value is whole and
// fits 32 bits, otherwise float 32 (0xCA and four little-endian bytes).
void writeNumber(std::string& out, float value);

// A short string (0xA0 | length, then the bytes). Longer text is cut to 31 bytes
// (protocol::kMaxShortString) at a UTF-8 boundary: the decoder has no longer form.
void writeShortString(std::string& out, std::string_view text);

inline void writeBool(std::string& out, bool value) { out.push_back(value ? 1 : 0); }

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

} // namespace server::wire
