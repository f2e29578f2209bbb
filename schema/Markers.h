// Byte values with a fixed meaning in a state message: where the decoder expects
// a field index, a collection entry or a child value. Used by the decoder and by
// anything that writes state messages (the server's encoder, tests). Constants only.
#pragma once

namespace netsync::schema {

// Ends the current record's part of the message (in place of a field index).
inline constexpr unsigned char RECORD_END = 0xC1;
// Clears a child record or removes a collection entry (in place of a value).
inline constexpr unsigned char NIL_VALUE = 0xC0;
// Starts a moved entry: a number with the entry's previous position follows.
inline constexpr unsigned char INDEX_MOVED = 0xD4;

} // namespace netsync::schema
