// StateBytes: builds the server's state messages (full states and patches) for the
// scene tests and the screenshot tool, in the wire form the State decoder reads.
//
// Numbers are always written as float 32 (0xCA + 4 bytes, little-endian), strings as
// short strings, booleans as one byte; map keys are given as short strings, so a key
// the map already holds is an update and a new one an addition. No thread affinity.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace statebytes {

using Bytes = std::vector<std::uint8_t>;

// Field indexes of the records.
namespace S {
constexpr std::uint8_t players = 0, mushrooms = 1, countdownTime = 2, lionCatchCountdownTime = 3, gameOver = 4,
                       startGame = 5, isPrivate = 6, mapType = 7, startCountdown = 8;
}
namespace P {
constexpr std::uint8_t x = 0, y = 1, cha = 2, name = 3, isLionHelper = 4, isWin = 5, idx = 6, disconnect = 7,
                       sessionId = 8, havePill = 9, usingPill = 10;
}
namespace M {
constexpr std::uint8_t x = 0, y = 1, type = 2, isEat = 3;
}

// One record's part: fields in the order they are added.
class Record {
public:
    Record& num(std::uint8_t field, float value)
    {
        bytes_.push_back(field);
        bytes_.push_back(0xCA);
        std::uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes_.insert(bytes_.end(), raw, raw + 4);
        return *this;
    }
    Record& str(std::uint8_t field, const std::string& value)
    {
        bytes_.push_back(field);
        bytes_.push_back(static_cast<std::uint8_t>(0xA0 | (value.size() & 0x1F)));
        bytes_.insert(bytes_.end(), value.begin(), value.begin() + static_cast<long>(value.size() & 0x1F));
        return *this;
    }
    Record& flag(std::uint8_t field, bool value)
    {
        bytes_.push_back(field);
        bytes_.push_back(value ? 1 : 0);
        return *this;
    }
    // A map field: entries of (key, record part) or (key, removal when the record is
    // absent).
    struct Entry {
        std::string key;
        bool remove = false;
        Bytes part; // the record's fields, without the end marker
    };
    Record& map(std::uint8_t field, const std::vector<Entry>& entries)
    {
        bytes_.push_back(field);
        bytes_.push_back(static_cast<std::uint8_t>(entries.size()));
        for (const auto& e : entries) {
            bytes_.push_back(static_cast<std::uint8_t>(0xA0 | (e.key.size() & 0x1F)));
            bytes_.insert(bytes_.end(), e.key.begin(), e.key.end());
            if (e.remove) {
                bytes_.push_back(0xC0);
            } else {
                bytes_.insert(bytes_.end(), e.part.begin(), e.part.end());
                bytes_.push_back(0xC1);
            }
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

inline Record::Entry entry(const std::string& key, const Record& record) { return {key, false, record.bytes()}; }
inline Record::Entry removal(const std::string& key) { return {key, true, {}}; }

// A player with the fields the scenes need to show it.
inline Record player(float cha, float idx, const std::string& name, const std::string& sessionId, float x = 0,
                     float y = 0)
{
    Record r;
    r.num(P::x, x).num(P::y, y).num(P::cha, cha).str(P::name, name).num(P::idx, idx).str(P::sessionId, sessionId);
    return r;
}

inline Record mushroom(float type, float x, float y)
{
    Record r;
    r.num(M::x, x).num(M::y, y).num(M::type, type);
    return r;
}

} // namespace statebytes
