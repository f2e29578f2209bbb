// DecodeLimits and DecodeBudget: how much one state tree may hold, and how much it
// holds so far. A state that comes from the network passes a budget to
// Schema::decode, so a server cannot make the client hold more than the limits: a
// map or an array past maxEntries, or a tree whose estimated size would pass
// maxStateBytes, raises DecodeLimitError (a DecodeError) before the entry or the
// record is added. The limits fit this game's states many times over (5 players and
// a handful of items against 1,024 entries; some 100 KiB against 16 MiB).
//
// Size estimate: a record costs kRecordBytes plus kTableEntryBytes per entry of its
// field tables (records stay allocated until their tree goes, so a record is never
// refunded); a map entry costs kEntryBytes plus its key, an array element
// kElementBytes, both refunded when the entry goes.
//
// Used by the room's state serializer (net/), the tools and the tests. Same thread
// as the decode that uses it.
#pragma once

#include "schema/DecodeError.h"

#include <cstddef>
#include <string>

namespace netsync::schema {

struct DecodeLimits {
    int maxEntries = 1024;                             // entries of one map or array
    std::size_t maxStateBytes = std::size_t{16} << 20; // estimated size of a whole tree

    static constexpr std::size_t kRecordBytes = 256;
    static constexpr std::size_t kTableEntryBytes = 96;
    static constexpr std::size_t kEntryBytes = 64;
    static constexpr std::size_t kElementBytes = 16;
};

// A limit of DecodeLimits would be passed: the message asks for more than the
// client holds for a state.
class DecodeLimitError : public DecodeError {
public:
    using DecodeError::DecodeError;
};

// The limits of one state tree and its estimated size so far. Keep one per tree,
// for as long as the tree lives.
struct DecodeBudget {
    DecodeLimits limits;
    std::size_t usedBytes = 0;
};

} // namespace netsync::schema
