// StateMarkers: byte values with a fixed meaning in a state message, where the
// decoder expects a field index, a collection entry or a child value, and the
// limits of the primitive forms both the encoder and the decoder keep.
//
// Used by the client's decoder (schema/), the server's state encoder and the tests
// that write state bytes. Constants only; any thread.
#pragma once

#include <cstddef>

namespace protocol {

// Ends the current record's part of the message (in place of a field index).
inline constexpr unsigned char RECORD_END = 0xC1;
// Clears a child record or removes a collection entry (in place of a value).
inline constexpr unsigned char NIL_VALUE = 0xC0;
// Starts a moved entry: a number with the entry's previous position follows.
inline constexpr unsigned char INDEX_MOVED = 0xD4;

// The longest text a short string (0xA0 | length) carries; there is no longer form.
inline constexpr std::size_t kMaxShortString = 31;

} // namespace protocol
