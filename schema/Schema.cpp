// The record base: its default accessors (which serve every name a record does
// not handle) and the ownership of what the decoder creates for a record.
#include "schema/Schema.h"
#include "schema/PrimitiveKind.h"

namespace netsync::schema {

// The three private members keep their defaults. Sharing owned_ would release the same objects
// twice, and with release_ null no parent adopts the copy, so whoever made it must destroy it.
Schema::Schema(const Schema& other)
    : onChange(other.onChange), onRemove(other.onRemove), fieldNames(other.fieldNames), fieldTypes(other.fieldTypes),
      elementTypes(other.elementTypes), childTypes(other.childTypes)
{
}

Schema& Schema::operator=(const Schema& other)
{
    if (this == &other)
        return *this;
    onChange = other.onChange;
    onRemove = other.onRemove;
    fieldNames = other.fieldNames;
    fieldTypes = other.fieldTypes;
    elementTypes = other.elementTypes;
    childTypes = other.childTypes;
    return *this;
}

Schema::~Schema()
{
    // Latest first, so that nothing is released before what was made after it.
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        it->release(it->object);
}

// The pointer was stored as a Schema* turned into void*, so it must come back as exactly that
// type. release_ then deletes the record as its concrete type, which the non-virtual destructor
// can't do.
void Schema::releaseRecord(void* record)
{
    Schema* r = static_cast<Schema*>(record);
    r->release_(r);
}

void Schema::adoptRecord(Schema* record)
{
    // Owning itself would make a record delete itself while being destroyed, one without release_
    // can't be deleted as its own type, and one already adopted would be deleted by two parents.
    if (record == nullptr || record == this || record->release_ == nullptr || record->adopted_)
        return;
    // The entry goes in before the flag is set: if push_back throws, the record still counts as
    // unowned.
    owned_.push_back(Owned{static_cast<void*>(record), &releaseRecord});
    record->adopted_ = true;
}

// These defaults answer for names that no record class handles, with an empty or zero value and no
// error.
std::string Schema::getString(std::string) { return std::string(); }
float Schema::getNumber(std::string) { return 0; }
bool Schema::getBoolean(std::string) { return false; }
signed char Schema::getInt8(std::string) { return 0; }
unsigned char Schema::getUint8(std::string) { return 0; }
short Schema::getInt16(std::string) { return 0; }
unsigned short Schema::getUint16(std::string) { return 0; }
int Schema::getInt32(std::string) { return 0; }
unsigned int Schema::getUint32(std::string) { return 0; }
long Schema::getInt64(std::string) { return 0; }
unsigned long Schema::getUint64(std::string) { return 0; }
float Schema::getFloat32(std::string) { return 0; }
double Schema::getFloat64(std::string) { return 0; }
Schema* Schema::getRef(std::string) { return nullptr; }

// The element kind of a field listed in elementTypes (and not in childTypes).
static bool valueKindOfField(const Schema& s, const std::string& field, detail::Kind* kind)
{
    // The tables are keyed by index, so finding a name takes a walk through fieldNames.
    for (const auto& [index, name] : s.fieldNames) {
        if (name != field)
            continue;
        // A child type wins over an element type: such a field holds records and gets the
        // pointer-element container.
        if (s.childTypes.count(index) != 0)
            return false;
        auto element = s.elementTypes.find(index);
        return element != s.elementTypes.end() && detail::kindOf(element->second, kind);
    }
    return false;
}

ArraySchema<char*>* Schema::getArray(std::string field)
{
    detail::Kind kind;
    if (valueKindOfField(*this, field, &kind)) {
        return detail::withKind(kind, [this](auto k) {
            using T = typename detail::KindType<decltype(k)::value>::type;
            ArraySchema<char*>* array = adoptContainer(new ArraySchema<T>());
            return array;
        });
    }
    return adoptContainer(new ArraySchema<char*>());
}

MapSchema<char*>* Schema::getMap(std::string field)
{
    detail::Kind kind;
    if (valueKindOfField(*this, field, &kind)) {
        return detail::withKind(kind, [this](auto k) {
            using T = typename detail::KindType<decltype(k)::value>::type;
            MapSchema<char*>* map = adoptContainer(new MapSchema<T>());
            return map;
        });
    }
    return adoptContainer(new MapSchema<char*>());
}

// The base setters discard their value, so a field without an override is lost without an error.
void Schema::setString(std::string, std::string) {}
void Schema::setNumber(std::string, float) {}
void Schema::setBoolean(std::string, bool) {}
void Schema::setInt8(std::string, signed char) {}
void Schema::setUint8(std::string, unsigned char) {}
void Schema::setInt16(std::string, short) {}
void Schema::setUint16(std::string, unsigned short) {}
void Schema::setInt32(std::string, int) {}
void Schema::setUint32(std::string, unsigned int) {}
void Schema::setInt64(std::string, long) {}
void Schema::setUint64(std::string, unsigned long) {}
void Schema::setFloat32(std::string, float) {}
void Schema::setFloat64(std::string, double) {}
void Schema::setRef(std::string, Schema*) {}
void Schema::setArray(std::string, ArraySchema<char*>*) {}
void Schema::setMap(std::string, MapSchema<char*>*) {}

Schema* Schema::createInstance(std::type_index) { return nullptr; }

} // namespace netsync::schema
