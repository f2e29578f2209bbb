// StateRecords: the server's copy of the room state (the room record, its players
// and its items), with per-field change tracking for the patch encoder.
//
// Field indexes and type names match the client's records field for field; the
// tables below are what the encoder writes and what the tests compare against the
// client's own tables. Used by Room (which changes the values) and StateEncoder
// (which writes them). Owned by one room; touched only on the server thread.
#pragma once

#include "server/room/RecordMap.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// One entry of a record's field table: wire index, name, type name.
struct FieldSpec {
    std::uint8_t index;
    std::string_view name;
    std::string_view type;
};

// Declares a tracked field: a getter, and a setter that marks the field changed
// only when the value really changes.
#define BURROW_TRACKED_FIELD(Type, name, Index)                         \
public:                                                                 \
    const Type& name() const { return name##_; }                        \
    void set_##name(const Type& v) {                                    \
        if (!(name##_ == v)) {                                          \
            name##_ = v;                                                \
            dirty_ |= (1u << (Index));                                  \
        }                                                               \
    }                                                                   \
                                                                        \
private:                                                                \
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
    static constexpr std::array<FieldSpec, 11> kFields{{
        {0, "x", "number"},          {1, "y", "number"},        {2, "cha", "number"},
        {3, "name", "string"},       {4, "isLionHelper", "boolean"},
        {5, "isWin", "boolean"},     {6, "idx", "number"},      {7, "disconnect", "boolean"},
        {8, "sessionId", "string"},  {9, "havePill", "boolean"}, {10, "usingPill", "boolean"},
    }};

    // Writes one field's value (no index byte).
    void writeField(std::uint8_t index, std::string& out) const;

    BURROW_TRACKED_FIELD(float, x, 0)
    BURROW_TRACKED_FIELD(float, y, 1)
    BURROW_TRACKED_FIELD(float, cha, 2)
    BURROW_TRACKED_FIELD(std::string, name, 3)
    BURROW_TRACKED_FIELD(bool, isLionHelper, 4)
    BURROW_TRACKED_FIELD(bool, isWin, 5)
    BURROW_TRACKED_FIELD(float, idx, 6)
    BURROW_TRACKED_FIELD(bool, disconnect, 7)
    BURROW_TRACKED_FIELD(std::string, sessionId, 8)
    BURROW_TRACKED_FIELD(bool, havePill, 9)
    BURROW_TRACKED_FIELD(bool, usingPill, 10)
};

class MushroomRecord : public TrackedRecord {
public:
    static constexpr std::array<FieldSpec, 4> kFields{{
        {0, "x", "number"}, {1, "y", "number"}, {2, "type", "number"}, {3, "isEat", "boolean"},
    }};

    void writeField(std::uint8_t index, std::string& out) const;

    BURROW_TRACKED_FIELD(float, x, 0)
    BURROW_TRACKED_FIELD(float, y, 1)
    BURROW_TRACKED_FIELD(float, type, 2)
    BURROW_TRACKED_FIELD(bool, isEat, 3)
};

class StateRecord : public TrackedRecord {
public:
    static constexpr std::uint8_t kPlayersIndex = 0;
    static constexpr std::uint8_t kMushroomsIndex = 1;
    static constexpr std::array<FieldSpec, 9> kFields{{
        {0, "players", "map"},         {1, "mushrooms", "map"},
        {2, "countdownTime", "number"}, {3, "lionCatchCountdownTime", "number"},
        {4, "gameOver", "boolean"},    {5, "startGame", "boolean"},
        {6, "isPrivate", "boolean"},   {7, "mapType", "number"},
        {8, "startCountdown", "number"},
    }};

    // Writes one primitive field's value (indexes 2 to 8).
    void writeField(std::uint8_t index, std::string& out) const;

    RecordMap<PlayerRecord> players;
    RecordMap<MushroomRecord> mushrooms;

    BURROW_TRACKED_FIELD(float, countdownTime, 2)
    BURROW_TRACKED_FIELD(float, lionCatchCountdownTime, 3)
    BURROW_TRACKED_FIELD(bool, gameOver, 4)
    BURROW_TRACKED_FIELD(bool, startGame, 5)
    BURROW_TRACKED_FIELD(bool, isPrivate, 6)
    BURROW_TRACKED_FIELD(int, mapType, 7)
    // Whole seconds until a public waiting room starts by itself; 0 when no such
    // countdown runs.
    BURROW_TRACKED_FIELD(float, startCountdown, 8)
};

#undef BURROW_TRACKED_FIELD

} // namespace server
