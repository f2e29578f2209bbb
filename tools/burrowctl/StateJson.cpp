// Writes a State as compact JSON by hand: the field order is fixed and floats
// get their shortest round-trip form.
#include "tools/burrowctl/StateJson.h"

#include "schema/State.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace burrowctl {

namespace {

// Builds the JSON text by appending to one string that is passed by reference through all the
// helpers. Members writes braces, commas and keys, and hands the string back so that the value
// follows its key directly. Text is checked as UTF-8 on its way out, one sequence at a time, and
// this function encodes the replacement character for bytes that fail. Numbers, maps and records
// each have their own append function, and the top-level function calls them in a fixed order.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
// Overlong forms, surrogates and values above U+10FFFF are not well formed.
std::size_t sequenceLength(const std::string& s, std::size_t i)
{
    // The cast matters where char is signed: the byte C3 would otherwise compare as a negative
    // number.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80)
        return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // E0 followed by less than A0 would encode a value under U+0800, which fits in two bytes.
        // ED followed by more than 9F would give a surrogate, U+D800 to U+DFFF.
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // F0 followed by less than 90 would be an overlong form of a value under U+10000, and F4
        // followed by more than 8F would pass U+10FFFF.
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the continuation bytes are read, as a sequence may be cut off by the end
    // of the string.
    if (i + n > s.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return n;
}

void appendString(std::string& out, const std::string& s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = sequenceLength(s, i);
        if (n == 0) {
            appendUtf8(out, 0xFFFD); // one replacement per byte that starts no valid sequence
            ++i;
            continue;
        }
        // Multi-byte sequences are copied unchanged; only single bytes can need an escape.
        if (n > 1) {
            out.append(s, i, n);
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    out += '"';
}

void appendNumber(std::string& out, float v)
{
    // JSON has no literals for NaN or infinity, so these are written as strings.
    if (std::isnan(v)) {
        out += "\"nan\"";
    } else if (std::isinf(v)) {
        out += v > 0 ? "\"inf\"" : "\"-inf\"";
    } else {
        char buffer[32];
        // v stays a float here: 0.1f gives 0.1, while widened to double it would need many more
        // digits. to_chars adds no terminating zero, so result.ptr marks the end.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v); // shortest form that reads back
        out.append(buffer, result.ptr);
    }
}

void appendBool(std::string& out, bool v) { out += v ? "true" : "false"; }

// Writes "name": then the value, with a comma before every member but the first.
struct Members {
    // A reference, so nested objects write into the same string as the object around them.
    std::string& out;
    bool first = true;
    explicit Members(std::string& o) : out(o) { out += '{'; }
    // The value must be appended before the next call to key() or end(), as nothing here checks
    // that one was written.
    std::string& key(const std::string& name)
    {
        if (!first)
            out += ',';
        first = false;
        appendString(out, name);
        out += ':';
        return out;
    }
    void end() { out += '}'; }
};

void appendPlayer(std::string& out, const Player& p)
{
    Members m(out);
    appendNumber(m.key("x"), p.x);
    appendNumber(m.key("y"), p.y);
    appendNumber(m.key("cha"), p.cha);
    appendString(m.key("name"), p.name);
    appendBool(m.key("isLionHelper"), p.isLionHelper);
    appendBool(m.key("isWin"), p.isWin);
    appendNumber(m.key("idx"), p.idx);
    appendBool(m.key("disconnect"), p.disconnect);
    appendString(m.key("sessionId"), p.sessionId);
    appendBool(m.key("havePill"), p.havePill);
    appendBool(m.key("usingPill"), p.usingPill);
    m.end();
}

void appendMushroom(std::string& out, const Mushroom& r)
{
    Members m(out);
    appendNumber(m.key("x"), r.x);
    appendNumber(m.key("y"), r.y);
    appendNumber(m.key("type"), r.type);
    appendBool(m.key("isEat"), r.isEat);
    m.end();
}

template <class R, class F>
void appendMap(std::string& out, const netsync::schema::MapSchema<R*>* map, F appendItem)
{
    Members m(out);
    if (map != nullptr) {
        for (const auto& [key, record] : map->items) {
            std::string& o = m.key(key);
            if (record != nullptr)
                appendItem(o, *record);
            else
                o += "null";
        }
    }
    m.end();
}

} // namespace

std::string stateJson(const State& state)
{
    std::string out;
    Members m(out);
    // The argument m.key("players") is evaluated before appendMap runs, so the key is in place
    // before the map's opening brace.
    appendMap(m.key("players"), state.players, appendPlayer);
    appendMap(m.key("mushrooms"), state.mushrooms, appendMushroom);
    appendNumber(m.key("countdownTime"), state.countdownTime);
    appendNumber(m.key("lionCatchCountdownTime"), state.lionCatchCountdownTime);
    appendBool(m.key("gameOver"), state.gameOver);
    appendBool(m.key("startGame"), state.startGame);
    appendBool(m.key("isPrivate"), state.isPrivate);
    // Written as an integer, without the float formatting used for the two countdowns.
    m.key("mapType") += std::to_string(state.mapType);
    m.end();
    return out;
}

} // namespace burrowctl
