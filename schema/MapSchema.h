// MapSchema<T>: a synchronised map from string keys to records (T a record
// pointer) or primitive values, in the order keys were first inserted; kept up
// to date by the decoder and watched through its three listeners. Records hand
// their maps to the decoder in the pointer-element form MapSchema<char*>*: every
// map of another element type derives from that form, so it converts to it and
// back (static_cast, after checking elementInfo()) with no cast between unrelated
// types. Each map also carries a description of its real element type so the
// decoder can reach the entries and listeners with their own types. Main thread
// only.
#pragma once

#include "schema/ArraySchema.h"

#include <tsl/ordered_map.h>

#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace netsync::schema {

namespace detail {

// Entry access for a map of record pointers, whatever the pointer type. Every
// `map` argument is the map in its pointer-element form (a MapSchema<char*>*).
struct MapRecordOps {
    Schema* (*find)(const void* map, const std::string& key, bool* found);
    Schema* (*at)(const void* map, int position);                      // the element at an insertion position
    void (*insert)(void* map, const std::string& key, Schema* record); // keeps an existing entry
    bool (*listens)(const void* map, Event event);
    void (*notify)(void* map, Event event, Schema* record, const std::string& key);
};

struct MapInfo {
    const std::type_info* element; // T
    const std::type_info* pointee; // the record type for T = R*, char for the erased form
    const MapRecordOps* records;   // null unless T points to a record (or is char*)
    int (*size)(const void* map);
    const std::string& (*keyAt)(const void* map, int position);
    bool (*has)(const void* map, const std::string& key);
    void (*erase)(void* map, const std::string& key); // keeps the order of the others
};

template <class T>
const MapInfo& mapInfo();

} // namespace detail

template <class T>
class MapSchema;

// The pointer-element form, and the base of every other MapSchema<T>: what the
// decoder reads through it (elementInfo) is its own member.
template <>
class MapSchema<char*> {
public:
    MapSchema() : info_(&detail::mapInfo<char*>()) {}

    tsl::ordered_map<std::string, char*> items;
    std::function<void(char*, std::string)> onAdd;
    std::function<void(char*, std::string)> onChange;
    std::function<void(char*, std::string)> onRemove;

    bool has(std::string key) const { return items.find(key) != items.end(); }

    // Adds the entry when the key is absent; an existing entry keeps its value
    // and its position.
    void insert(std::string key, char* value) { items.insert({std::move(key), value}); }

    // What the decoder needs to know of the real element type behind the
    // pointer-element form.
    const detail::MapInfo& elementInfo() const noexcept { return *info_; }

protected:
    explicit MapSchema(const detail::MapInfo& info) : info_(&info) {}

private:
    const detail::MapInfo* info_;
};

// A map of T. Its entries and listeners are its own; those it inherits from the
// pointer-element form stay empty.
template <class T>
class MapSchema : public MapSchema<char*> {
public:
    MapSchema() : MapSchema<char*>(detail::mapInfo<T>()) {}

    tsl::ordered_map<std::string, T> items;
    std::function<void(T, std::string)> onAdd;
    std::function<void(T, std::string)> onChange;
    std::function<void(T, std::string)> onRemove;

    bool has(std::string key) const { return items.find(key) != items.end(); }

    // Adds the entry when the key is absent; an existing entry keeps its value
    // and its position.
    void insert(std::string key, T value) { items.insert({std::move(key), std::move(value)}); }
};

// `map` as a map of T, or null when its elements are of another type.
template <class T>
MapSchema<T>* mapOf(MapSchema<char*>* map)
{
    if (map == nullptr || *map->elementInfo().element != typeid(T))
        return nullptr;
    if constexpr (std::is_same_v<T, char*>)
        return map;
    else
        return static_cast<MapSchema<T>*>(map);
}

namespace detail {

template <class T>
struct MapOpsFor {
    // `m` points to the pointer-element form of a map of T (see MapRecordOps).
    static MapSchema<T>* self(void* m)
    {
        auto* base = static_cast<MapSchema<char*>*>(m);
        if constexpr (std::is_same_v<T, char*>)
            return base;
        else
            return static_cast<MapSchema<T>*>(base);
    }
    static const MapSchema<T>* self(const void* m) { return self(const_cast<void*>(m)); }

    static int size(const void* m) { return static_cast<int>(self(m)->items.size()); }
    static const std::string& keyAt(const void* m, int i)
    {
        return self(m)->items.nth(static_cast<std::size_t>(i))->first;
    }
    static bool has(const void* m, const std::string& key) { return self(m)->items.find(key) != self(m)->items.end(); }
    static void erase(void* m, const std::string& key) { self(m)->items.erase(key); }

    static Schema* find(const void* m, const std::string& key, bool* found)
    {
        auto it = self(m)->items.find(key);
        *found = it != self(m)->items.end();
        return *found ? asRecord<T>(it->second) : nullptr;
    }
    static Schema* at(const void* m, int i)
    {
        return asRecord<T>(self(m)->items.nth(static_cast<std::size_t>(i))->second);
    }
    static void insert(void* m, const std::string& key, Schema* r) { self(m)->items.insert({key, fromRecord<T>(r)}); }
    static const std::function<void(T, std::string)>& listener(const void* m, Event e)
    {
        const MapSchema<T>* s = self(m);
        return e == Event::Add ? s->onAdd : e == Event::Change ? s->onChange : s->onRemove;
    }
    static bool listens(const void* m, Event e) { return static_cast<bool>(listener(m, e)); }
    static void notify(void* m, Event e, Schema* r, const std::string& key)
    {
        // Copy: the listener may replace itself while it runs.
        std::function<void(T, std::string)> f = listener(m, e);
        if (f)
            f(fromRecord<T>(r), key);
    }
    static constexpr MapRecordOps recordOps{&find, &at, &insert, &listens, &notify};
};

template <class T>
const MapInfo& mapInfo()
{
    using Ops = MapOpsFor<T>;
    if constexpr (isRecordPointer<T>()) {
        static const MapInfo info{&typeid(T),      &typeid(std::remove_cv_t<std::remove_pointer_t<T>>),
                                  &Ops::recordOps, &Ops::size,
                                  &Ops::keyAt,     &Ops::has,
                                  &Ops::erase};
        return info;
    } else {
        static const MapInfo info{&typeid(T), nullptr, nullptr, &Ops::size, &Ops::keyAt, &Ops::has, &Ops::erase};
        return info;
    }
}

} // namespace detail

} // namespace netsync::schema
