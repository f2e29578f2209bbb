// StateFields: the records of the room state, field by field: wire index, name and
// type name. The server's records (what its encoder writes) and the client's records
// (what its decoder reads, schema/) are both built from these tables, and each side
// checks at compile time that its member for a field has the field's type.
//
// Used by schema/ (the records' field tables), the server's state records and the
// tests. Constants only; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace protocol {

struct FieldSpec {
    std::uint8_t index;
    std::string_view name;
    std::string_view type; // "number", "string", "boolean", "map", "array", "ref"
};

// Player: one entry of State.players, keyed by session id.
inline constexpr std::array<FieldSpec, 11> kPlayerFields{{
    {0, "x", "number"},
    {1, "y", "number"},
    {2, "cha", "number"}, // the animal: 0-3 prey, kLionCharacter the lion (GameValues.h)
    {3, "name", "string"},
    {4, "isLionHelper", "boolean"},
    {5, "isWin", "boolean"},
    {6, "idx", "number"},
    {7, "disconnect", "boolean"},
    {8, "sessionId", "string"},
    {9, "havePill", "boolean"},
    {10, "usingPill", "boolean"},
}};

// Mushroom: one item on the field, an entry of State.mushrooms.
inline constexpr std::array<FieldSpec, 4> kMushroomFields{{
    {0, "x", "number"},
    {1, "y", "number"},
    {2, "type", "number"}, // an ItemKind (GameValues.h)
    {3, "isEat", "boolean"},
}};

// Road: a road of the maze as the client's decoder knows it (the server sends none;
// both sides build the maze from the map).
inline constexpr std::array<FieldSpec, 4> kRoadFields{{
    {0, "x1", "number"},
    {1, "y1", "number"},
    {2, "x2", "number"},
    {3, "y2", "number"},
}};

// State: the room's root record.
inline constexpr std::array<FieldSpec, 9> kStateFields{{
    {0, "players", "map"},
    {1, "mushrooms", "map"},
    {2, "countdownTime", "number"},
    {3, "lionCatchCountdownTime", "number"},
    {4, "gameOver", "boolean"},
    {5, "startGame", "boolean"},
    {6, "isPrivate", "boolean"},
    {7, "mapType", "number"},
    {8, "startCountdown", "number"},
}};

// The index of a field by name; a name the table lacks stops the compile when used
// in a constant expression (the throw is not constant).
template <std::size_t N>
constexpr std::uint8_t fieldIndex(const std::array<FieldSpec, N>& table, std::string_view name)
{
    for (const FieldSpec& f : table)
        if (f.name == name)
            return f.index;
    throw "no such field";
}

template <std::size_t N>
constexpr std::string_view fieldType(const std::array<FieldSpec, N>& table, std::string_view name)
{
    for (const FieldSpec& f : table)
        if (f.name == name)
            return f.type;
    throw "no such field";
}

// Whether a C++ member of type T can hold a field of this type name.
template <class T>
constexpr bool holds(std::string_view type)
{
    if constexpr (std::is_same_v<T, bool>)
        return type == "boolean";
    else if constexpr (std::is_same_v<T, std::string>)
        return type == "string";
    else if constexpr (std::is_arithmetic_v<T>)
        return type == "number";
    else
        return false;
}

template <class T, std::size_t N>
constexpr bool holdsField(const std::array<FieldSpec, N>& table, std::string_view name)
{
    return holds<T>(fieldType(table, name));
}

// Every table's indexes run 0, 1, 2 ... in order: the encoder writes by index and
// the decoder's tables are keyed by it.
template <std::size_t N>
constexpr bool denseIndexes(const std::array<FieldSpec, N>& table)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].index != i || table[i].index == 0xC1)
            return false;
    return true;
}
static_assert(denseIndexes(kPlayerFields) && denseIndexes(kMushroomFields) && denseIndexes(kRoadFields) &&
              denseIndexes(kStateFields));

} // namespace protocol
