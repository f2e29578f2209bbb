// ReferenceDecoder: a small, independent reader of the state encoding for the
// server's tests. It applies full states and patches to a plain mirror of the room
// state the way a client does (key order kept, positions resolved against the key
// order at the start of each map value), and fails loudly on anything malformed.
#pragma once

#include "server/room/StateRecords.h"
#include "server/room/WireWriter.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace testdec {

using Value = std::variant<float, bool, std::string>;
using Fields = std::map<std::string, Value>;

struct Map {
    std::vector<std::pair<std::string, Fields>> entries; // insertion order

    Fields* find(const std::string& k)
    {
        for (auto& e : entries)
            if (e.first == k)
                return &e.second;
        return nullptr;
    }
};

struct Mirror {
    Map players, mushrooms;
    Fields root;
};

class Reader {
public:
    // Keeps a pointer into the caller's bytes without copying them, so the string must outlive the
    // reader.
    Reader(const std::string& bytes) : b_(reinterpret_cast<const unsigned char*>(bytes.data())), n_(bytes.size()) {}

    bool atEnd() const { return i_ >= n_; }
    unsigned char peek() const
    {
        need(1);
        return b_[i_];
    }
    unsigned char byte()
    {
        need(1);
        return b_[i_++];
    }
    std::uint64_t le(int k)
    {
        need(static_cast<std::size_t>(k));
        std::uint64_t v = 0;
        for (int j = 0; j < k; ++j)
            v |= static_cast<std::uint64_t>(b_[i_ + j]) << (8 * j);
        i_ += static_cast<std::size_t>(k);
        return v;
    }
    float number()
    {
        unsigned char c = byte();
        if (c <= 0x7F)
            return c;
        if (c >= 0xE0)
            return static_cast<float>(static_cast<int>(c) - 256);
        switch (c) {
        case 0xCA: {
            std::uint32_t u = static_cast<std::uint32_t>(le(4));
            float f;
            std::memcpy(&f, &u, 4);
            return f;
        }
        case 0xCC:
            return static_cast<float>(le(1));
        case 0xCD:
            return static_cast<float>(le(2));
        case 0xCE:
            return static_cast<float>(le(4));
        case 0xD0:
            return static_cast<float>(static_cast<std::int8_t>(le(1)));
        case 0xD1:
            return static_cast<float>(static_cast<std::int16_t>(le(2)));
        case 0xD2:
            return static_cast<float>(static_cast<std::int32_t>(le(4)));
        default:
            throw std::runtime_error("unexpected number byte " + std::to_string(c));
        }
    }
    std::string shortString()
    {
        unsigned char p = byte();
        if ((p & 0xE0) != 0xA0)
            throw std::runtime_error("not a short string");
        std::size_t len = p & 0x1F;
        need(len);
        std::string s(reinterpret_cast<const char*>(b_ + i_), len);
        i_ += len;
        return s;
    }

private:
    void need(std::size_t k) const
    {
        if (i_ + k > n_)
            throw std::runtime_error("read past the end of the message");
    }
    const unsigned char* b_;
    std::size_t n_;
    std::size_t i_ = 0;
};

template <class Table>
void readRecord(Reader& r, Fields& f, const Table& table)
{
    for (;;) {
        unsigned char idx = r.byte();
        if (idx == 0xC1)
            return;
        if (idx >= table.size())
            throw std::runtime_error("unknown field index " + std::to_string(idx));
        const server::FieldSpec& s = table[idx];
        if (s.type == "number")
            f[std::string(s.name)] = r.number();
        else if (s.type == "boolean")
            f[std::string(s.name)] = r.byte() != 0;
        else
            f[std::string(s.name)] = r.shortString();
    }
}

template <class Table>
void readMap(Reader& r, Map& m, const Table& table)
{
    std::vector<std::string> snapshot;
    for (auto& e : m.entries)
        snapshot.push_back(e.first);
    int count = static_cast<int>(r.number());
    for (int i = 0; i < count; ++i) {
        unsigned char k = r.peek();
        std::string key;
        if (k >= 0x80 && !(k >= 0xCA && k <= 0xD3)) {
            key = r.shortString();
        } else {
            std::size_t pos = static_cast<std::size_t>(r.number());
            if (pos >= snapshot.size())
                throw std::runtime_error("key position outside the snapshot");
            key = snapshot[pos];
        }
        if (r.peek() == 0xC0) {
            r.byte();
            bool erased = false;
            for (auto it = m.entries.begin(); it != m.entries.end(); ++it)
                if (it->first == key) {
                    m.entries.erase(it);
                    erased = true;
                    break;
                }
            if (!erased)
                throw std::runtime_error("removal of a key the map lacks: " + key);
            continue;
        }
        Fields* f = m.find(key);
        if (!f) {
            m.entries.emplace_back(key, Fields{});
            f = &m.entries.back().second;
        }
        readRecord(r, *f, table);
    }
}

inline void apply(Mirror& m, const std::string& bytes)
{
    Reader r(bytes);
    while (!r.atEnd()) {
        unsigned char idx = r.byte();
        if (idx == 0xC1)
            return;
        if (idx == 0)
            readMap(r, m.players, server::PlayerRecord::kFields);
        else if (idx == 1)
            readMap(r, m.mushrooms, server::MushroomRecord::kFields);
        else if (idx < server::StateRecord::kFields.size()) {
            const server::FieldSpec& s = server::StateRecord::kFields[idx];
            if (s.type == "number")
                m.root[std::string(s.name)] = r.number();
            else
                m.root[std::string(s.name)] = r.byte() != 0;
        } else {
            throw std::runtime_error("unknown root field " + std::to_string(idx));
        }
    }
}

// The server's state in the same plain form, for comparison.
inline Fields fieldsOf(const server::PlayerRecord& p)
{
    return {{"x", p.x()},
            {"y", p.y()},
            {"cha", p.cha()},
            {"name", std::string(server::wire::cutUtf8(p.name(), 31))},
            {"isLionHelper", p.isLionHelper()},
            {"isWin", p.isWin()},
            {"idx", p.idx()},
            {"disconnect", p.disconnect()},
            {"sessionId", p.sessionId()},
            {"havePill", p.havePill()},
            {"usingPill", p.usingPill()}};
}
inline Fields fieldsOf(const server::MushroomRecord& m)
{
    return {{"x", m.x()}, {"y", m.y()}, {"type", m.type()}, {"isEat", m.isEat()}};
}

inline Mirror mirrorOf(const server::StateRecord& s)
{
    Mirror m;
    for (const auto& e : s.players.entries())
        m.players.entries.emplace_back(e.key, fieldsOf(*e.record));
    for (const auto& e : s.mushrooms.entries())
        m.mushrooms.entries.emplace_back(e.key, fieldsOf(*e.record));
    m.root = {{"countdownTime", s.countdownTime()},
              {"lionCatchCountdownTime", s.lionCatchCountdownTime()},
              {"gameOver", s.gameOver()},
              {"startGame", s.startGame()},
              {"isPrivate", s.isPrivate()},
              {"mapType", static_cast<float>(s.mapType())},
              {"startCountdown", s.startCountdown()}};
    return m;
}

inline bool operator==(const Map& a, const Map& b) { return a.entries == b.entries; }
inline bool operator==(const Mirror& a, const Mirror& b)
{
    return a.players == b.players && a.mushrooms == b.mushrooms && a.root == b.root;
}

} // namespace testdec
