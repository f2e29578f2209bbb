// The msgpack state diff: two passes over a level, removals and replacements
// from the old map, then additions from the new one.
#include "net/Compare.h"

#include <cstring>
#include <iostream>

PatchObject::PatchObject(const std::vector<std::string>& path, const std::string& op, msgpack::object value)
    : path(path), op(op), value(value)
{
}

// The loops in generate are bounded by size, so the null ptr is never read.
msgpack::object Compare::emptyState = [] {
    msgpack::object o;
    o.type = msgpack::type::MAP;
    o.via.map.size = 0;
    o.via.map.ptr = nullptr;
    return o;
}();

namespace {

bool sameStringKey(const msgpack::object& a, const msgpack::object& b)
{
    // Lengths are compared before bytes, and memcmp is skipped for empty strings, whose ptr may be
    // null.
    return a.type == msgpack::type::STR && b.type == msgpack::type::STR && a.via.str.size == b.via.str.size &&
           (a.via.str.size == 0 || std::memcmp(a.via.str.ptr, b.via.str.ptr, a.via.str.size) == 0);
}

// The first value stored under key's string in map (the caller knows it is there).
const msgpack::object* valueFor(const msgpack::object_map& map, const msgpack::object& key)
{
    for (uint32_t i = 0; i < map.size; ++i)
        if (sameStringKey(map.ptr[i].key, key))
            return &map.ptr[i].val;
    return nullptr;
}

std::vector<std::string> extended(const std::vector<std::string>& path, const msgpack::object& key)
{
    std::vector<std::string> out = path;
    out.push_back(key.as<std::string>()); // string or binary; anything else throws
    return out;
}

msgpack::object nil()
{
    msgpack::object o;
    o.type = msgpack::type::NIL;
    return o;
}

} // namespace

bool Compare::containsKey(msgpack::object_map map, msgpack::object_kv entry)
{
    // A binary key is thus never matched: even when unchanged, its entry is removed in generate's
    // first pass and added again in the second.
    if (entry.key.type != msgpack::type::STR)
        return false;
    return valueFor(map, entry.key) != nullptr;
}

// Paths are copied strings and values point into newState, so only newState's memory must outlive
// the returned list.
std::vector<PatchObject> Compare::getPatchList(msgpack::object oldState, msgpack::object newState)
{
    std::vector<PatchObject> patches;
    generate(oldState, newState, &patches, {});
    return patches;
}

// From {a:1, b:2} to {a:3, c:4}, the first pass, going backwards, gives remove b and replace a
// with 3; the second gives add c with 4.
void Compare::generate(msgpack::object oldMap, msgpack::object newMap, std::vector<PatchObject>* patches,
                       std::vector<std::string> path)
{
    if (oldMap.type != msgpack::type::MAP || newMap.type != msgpack::type::MAP)
        throw msgpack::type_error();
    const msgpack::object_map& olds = oldMap.via.map;
    const msgpack::object_map& news = newMap.via.map;

    bool deleted = false;
    // The index is tested before it is decremented, so it runs from size - 1 down to 0 and an
    // empty map is skipped.
    for (uint32_t i = olds.size; i-- > 0;) {
        const msgpack::object_kv& entry = olds.ptr[i];
        if (containsKey(news, entry)) {
            const msgpack::object& b = *valueFor(news, entry.key);
            const msgpack::object& a = entry.val;
            // Two maps are compared entry by entry. Other values that differ, such as an array
            // with one changed element or a map turned into a number, are replaced whole.
            if (a.type == msgpack::type::MAP && b.type == msgpack::type::MAP)
                generate(a, b, patches, extended(path, entry.key));
            else if (!(a == b))
                patches->emplace_back(extended(path, entry.key), "replace", b);
        } else {
            patches->emplace_back(extended(path, entry.key), "remove", nil());
            deleted = true;
        }
    }

    // With equal sizes and no removal every new key is already known.
    if (olds.size == news.size && !deleted)
        return;
    for (uint32_t i = news.size; i-- > 0;) {
        const msgpack::object_kv& entry = news.ptr[i];
        if (containsKey(olds, entry))
            continue;
        std::vector<std::string> at = extended(path, entry.key);
        // The contents come before the map itself: a new p holding {x:1} gives add p/x with 1,
        // then add p with {x:1}. An empty map gives just the second.
        if (entry.val.type == msgpack::type::MAP)
            generate(emptyState, entry.val, patches, at);
        patches->emplace_back(at, "add", entry.val);
    }
}

void msgdebug(msgpack::object value) { std::cout << value << std::endl; }
