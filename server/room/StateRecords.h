// StateRecords: the server's copy of the room state (the room record, its players
// and its items), with per-field change tracking for the patch encoder.
//
// Field indexes and type names are protocol/StateFields.h's, the tables the client's
// records are built from too; each tracked field checks its type against them. Used by Room (which changes the values) and StateEncoder
// (which writes them). Owned by one room; touched only on the server thread.
#pragma once

#include "protocol/StateFields.h"
#include "server/room/RecordMap.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// One entry of a record's field table: wire index, name, type name.
using protocol::FieldSpec;

// Declares a tracked field: a getter, and a setter that marks the field changed
// only when the value really changes. The field's index is its entry's in the
// record's table (kFields); a name the table lacks, or a type other than the
// table's, stops the compile.
#define BURROW_TRACKED_FIELD(Type, name)                                                                               \
public:                                                                                                                \
    static constexpr std::uint8_t k_##name##_index = protocol::fieldIndex(kFields, #name);                             \
    static_assert(protocol::holdsField<Type>(kFields, #name), #name " has another type on the wire");                  \
    const Type& name() const { return name##_; }                                                                       \
    void set_##name(const Type& v)                                                                                     \
    {                                                                                                                  \
        if (!(name##_ == v)) {                                                                                         \
            name##_ = v;                                                                                               \
            dirty_ |= (1u << k_##name##_index);                                                                        \
        }                                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type name##_{};

// Change mask shared by every record kind.
class TrackedRecord {
public:
    std::uint32_t dirty() const { return dirty_; }
    void clearDirty() { dirty_ = 0; }

protected:
    std::uint32_t dirty_ = 0;
};

class PlayerRecord : public TrackedRecord {
public:
    static constexpr const auto& kFields = protocol::kPlayerFields;

    // Writes one field's value (no index byte).
    void writeField(std::uint8_t index, std::string& out) const;

    BURROW_TRACKED_FIELD(float, x)
    BURROW_TRACKED_FIELD(float, y)
    BURROW_TRACKED_FIELD(float, cha)
    BURROW_TRACKED_FIELD(std::string, name)
    BURROW_TRACKED_FIELD(bool, isLionHelper)
    BURROW_TRACKED_FIELD(bool, isWin)
    BURROW_TRACKED_FIELD(float, idx)
    BURROW_TRACKED_FIELD(bool, disconnect)
    BURROW_TRACKED_FIELD(std::string, sessionId)
    BURROW_TRACKED_FIELD(bool, havePill)
    BURROW_TRACKED_FIELD(bool, usingPill)
};

class MushroomRecord : public TrackedRecord {
public:
    static constexpr const auto& kFields = protocol::kMushroomFields;

    void writeField(std::uint8_t index, std::string& out) const;

    BURROW_TRACKED_FIELD(float, x)
    BURROW_TRACKED_FIELD(float, y)
    BURROW_TRACKED_FIELD(float, type)
    BURROW_TRACKED_FIELD(bool, isEat)
};

class StateRecord : public TrackedRecord {
public:
    static constexpr const auto& kFields = protocol::kStateFields;
    static constexpr std::uint8_t kPlayersIndex = protocol::fieldIndex(kFields, "players");
    static constexpr std::uint8_t kMushroomsIndex = protocol::fieldIndex(kFields, "mushrooms");

    // Writes one primitive field's value (indexes 2 to 8).
    void writeField(std::uint8_t index, std::string& out) const;

    RecordMap<PlayerRecord> players;
    RecordMap<MushroomRecord> mushrooms;

    BURROW_TRACKED_FIELD(float, countdownTime)
    BURROW_TRACKED_FIELD(float, lionCatchCountdownTime)
    BURROW_TRACKED_FIELD(bool, gameOver)
    BURROW_TRACKED_FIELD(bool, startGame)
    BURROW_TRACKED_FIELD(bool, isPrivate)
    BURROW_TRACKED_FIELD(int, mapType)
    // Whole seconds until a public waiting room starts by itself; 0 when no such
    // countdown runs.
    BURROW_TRACKED_FIELD(float, startCountdown)
};

#undef BURROW_TRACKED_FIELD

} // namespace server
