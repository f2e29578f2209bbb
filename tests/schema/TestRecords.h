// Records made for the tests: refs, arrays and maps of records, which no game
// record has. Every listener call can be written to a shared log.
#pragma once

#include "schema/Schema.h"

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace schematest {

using netsync::schema::ArraySchema;
using netsync::schema::MapSchema;
using netsync::schema::Schema;

// Supplies two small record types whose fields cover refs, arrays and maps of records. Their
// constructors fill tables keyed by field index; decode looks up a field there and then reads or
// stores it through the by-name accessors, so a new field needs both a table entry and an accessor
// branch. Containers cross those accessors cast to a char* element type and must be cast back
// before use. A Box can refer to another Box, which allows nesting of any depth.
struct Item final : Schema {
    float v = 0;
    Item()
    {
        fieldNames = {{0, "v"}};
        fieldTypes = {{0, "number"}};
    }
    float getNumber(std::string f) override { return f == "v" ? v : Schema::getNumber(f); }
    void setNumber(std::string f, float value) override
    {
        if (f == "v")
            v = value;
    }
};

// 0 items: array of Item, 1 child: ref Item, 2 next: ref Box, 3 byName: map of
// Item, 4 n: number, 5 other: ref with no child type, 6 odd: unknown type name.
struct Box final : Schema {
    // Does not own the array: it starts at the one in ownItems_, and setArray can point it
    // elsewhere without freeing anything.
    ArraySchema<Item*>* items;
    Item* child = nullptr;
    Box* next = nullptr;
    MapSchema<Item*>* byName;
    float n = 0;
    int setRefCalls = 0;

    Box() : ownItems_(std::make_unique<ArraySchema<Item*>>()), ownByName_(std::make_unique<MapSchema<Item*>>())
    {
        items = ownItems_.get();
        byName = ownByName_.get();
        fieldNames = {{0, "items"}, {1, "child"}, {2, "next"}, {3, "byName"}, {4, "n"}, {5, "other"}, {6, "odd"}};
        fieldTypes = {{0, "array"}, {1, "ref"}, {2, "ref"}, {3, "map"}, {4, "number"}, {5, "ref"}, {6, "vector"}};
        // std::type_index has no default constructor, so operator[] would not compile on this map;
        // emplace does.
        childTypes.emplace(0, std::type_index(typeid(Item)));
        childTypes.emplace(1, std::type_index(typeid(Item)));
        childTypes.emplace(2, std::type_index(typeid(Box)));
        childTypes.emplace(3, std::type_index(typeid(Item)));
    }
    // A copied items or byName would still point at the containers of the source Box.
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    float getNumber(std::string f) override { return f == "n" ? n : Schema::getNumber(f); }
    void setNumber(std::string f, float value) override
    {
        if (f == "n")
            n = value;
    }
    ArraySchema<char*>* getArray(std::string f) override { return f == "items" ? items : Schema::getArray(f); }
    void setArray(std::string f, ArraySchema<char*>* a) override
    {
        if (f == "items" && netsync::schema::arrayOf<Item*>(a))
            items = netsync::schema::arrayOf<Item*>(a);
    }
    MapSchema<char*>* getMap(std::string f) override { return f == "byName" ? byName : Schema::getMap(f); }
    void setMap(std::string f, MapSchema<char*>* m) override
    {
        if (f == "byName" && netsync::schema::mapOf<Item*>(m))
            byName = netsync::schema::mapOf<Item*>(m);
    }
    Schema* getRef(std::string f) override
    {
        if (f == "child")
            return child;
        if (f == "next")
            return next;
        return nullptr;
    }
    void setRef(std::string f, Schema* r) override
    {
        ++setRefCalls;
        if (f == "child")
            child = static_cast<Item*>(r);
        else if (f == "next")
            next = static_cast<Box*>(r);
    }
    Schema* createInstance(std::type_index t) override
    {
        if (t == std::type_index(typeid(Item)))
            return make<Item>();
        if (t == std::type_index(typeid(Box)))
            return make<Box>();
        return nullptr;
    }

private:
    // Keeps the original containers until the Box is destroyed, even after items or byName is
    // redirected.
    std::unique_ptr<ArraySchema<Item*>> ownItems_;
    std::unique_ptr<MapSchema<Item*>> ownByName_;
};

} // namespace schematest
