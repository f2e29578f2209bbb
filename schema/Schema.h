// netsync::schema::Schema, the base of every state record. It carries the four
// tables that describe a record's fields by their one-byte index, the record's
// two listeners, the by-name accessors through which the generic decoder reads
// and writes fields without knowing the concrete class, and the decoder itself.
// Used by the state serializer (net/), the game's records and the scenes.
//
// Threading: a record tree is used on one thread only (the engine's main thread
// in the game): decode runs there and calls every listener synchronously.
//
// Ownership: the base has no virtual destructor, so a record is destroyed as
// its own type. Records that the decoder creates for a record (through
// createInstance, which makes them with Schema::make) and the containers that the
// base getArray/getMap hand out belong to that record and are released with it;
// until then they stay valid, also after they leave their container.
#pragma once

#include "protocol/StateFields.h"
#include "protocol/StateMarkers.h"
#include "schema/ArraySchema.h"
#include "schema/DataChange.h"
#include "schema/DecodeError.h"
#include "schema/DecodeLimits.h"
#include "schema/Iterator.h"
#include "schema/MapSchema.h"

#include <functional>
#include <map>
#include <string>
#include <typeindex>
#include <vector>

namespace netsync::schema {

// Reads one variable-length number at bytes[it->offset] and advances the offset
// past it. This form has no bound: the whole value must lie in the buffer.
float decodeNumber(const unsigned char* bytes, Iterator* it);
// The bounded form: raises DecodeError when the value runs past totalBytes.
float decodeNumber(const unsigned char* bytes, int totalBytes, Iterator* it);

namespace detail {
struct Decoder;
}

class Schema {
public:
    std::function<void(std::vector<DataChange>)> onChange;
    std::function<void()> onRemove;

    std::map<unsigned char, std::string> fieldNames;
    std::map<unsigned char, std::string> fieldTypes;
    std::map<unsigned char, std::string> elementTypes;
    std::map<unsigned char, std::type_index> childTypes;

    // Fills fieldNames and fieldTypes from the record's table in protocol/StateFields.h,
    // the one the server's records are built from.
    template <std::size_t N>
    void setFields(const std::array<protocol::FieldSpec, N>& table)
    {
        for (const protocol::FieldSpec& f : table) {
            fieldNames.emplace(f.index, std::string(f.name));
            fieldTypes.emplace(f.index, std::string(f.type));
        }
    }

    Schema() = default;
    // A copy has the tables, listeners and values but owns nothing of the original.
    Schema(const Schema& other);
    Schema& operator=(const Schema& other);
    // Releases what this record owns (see the banner); not virtual.
    ~Schema();

    virtual std::string getString(std::string field);
    virtual float getNumber(std::string field);
    virtual bool getBoolean(std::string field);
    virtual signed char getInt8(std::string field);
    virtual unsigned char getUint8(std::string field);
    virtual short getInt16(std::string field);
    virtual unsigned short getUint16(std::string field);
    virtual int getInt32(std::string field);
    virtual unsigned int getUint32(std::string field);
    virtual long getInt64(std::string field);
    virtual unsigned long getUint64(std::string field);
    virtual float getFloat32(std::string field);
    virtual double getFloat64(std::string field);
    virtual Schema* getRef(std::string field);
    // The base versions return a new, empty container on every call. It belongs
    // to this record (do not delete it); for a field listed in elementTypes it is
    // a container of that element type, in the pointer-element form.
    virtual ArraySchema<char*>* getArray(std::string field);
    virtual MapSchema<char*>* getMap(std::string field);

    virtual void setString(std::string field, std::string value);
    virtual void setNumber(std::string field, float value);
    virtual void setBoolean(std::string field, bool value);
    virtual void setInt8(std::string field, signed char value);
    virtual void setUint8(std::string field, unsigned char value);
    virtual void setInt16(std::string field, short value);
    virtual void setUint16(std::string field, unsigned short value);
    virtual void setInt32(std::string field, int value);
    virtual void setUint32(std::string field, unsigned int value);
    virtual void setInt64(std::string field, long value);
    virtual void setUint64(std::string field, unsigned long value);
    virtual void setFloat32(std::string field, float value);
    virtual void setFloat64(std::string field, double value);
    virtual void setRef(std::string field, Schema* value);
    virtual void setArray(std::string field, ArraySchema<char*>* value);
    virtual void setMap(std::string field, MapSchema<char*>* value);

    // Returns a new record of the given type for a child field, or null. Records
    // made here should come from make<T>() so that their parent can release them.
    virtual Schema* createInstance(std::type_index type);

    // Applies one message to this record and its children, starting at
    // it->offset (at 0 with a cursor of its own when it is null) and stopping at
    // RECORD_END or at totalBytes. Raises DecodeError (a std::out_of_range) for
    // input that does not fit the buffer or the tables, std::invalid_argument for
    // a type name that is no type. What was written before a failure stays.
    void decode(const unsigned char* bytes, int totalBytes, Iterator* it);
    // The same within a budget: a message that would take the tree past the
    // budget's limits raises DecodeLimitError; what was applied before stays.
    // budget may be null (no limits).
    void decode(const unsigned char* bytes, int totalBytes, Iterator* it, DecodeBudget* budget);

    // Reads one primitive value of the named type and hands it to the typed
    // setter for field. Raises std::invalid_argument ("cannot decode invalid
    // type: NAME") for a type that is not primitive, without reading anything.
    // This form has no bound: the whole value must lie in the buffer.
    void decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, Iterator* it);
    // The bounded form: raises DecodeError when the value runs past totalBytes.
    void decodePrimitiveType(std::string field, std::string type, const unsigned char* bytes, int totalBytes,
                             Iterator* it);

    // Creates a record that its owner can release as its own type.
    template <class T>
    static T* make()
    {
        T* record = new T();
        static_cast<Schema*>(record)->release_ = &releaseAs<T>;
        return record;
    }

private:
    friend struct detail::Decoder;

    struct Owned {
        void* object;
        void (*release)(void*);
    };

    // make<T>() built exactly a T, so deleting it as a T is right even when T
    // could have subclasses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    template <class T>
    static void releaseAs(Schema* record)
    {
        delete static_cast<T*>(record);
    }
#pragma GCC diagnostic pop
    static void releaseRecord(void* record);
    template <class C>
    static void releaseContainer(void* container)
    {
        delete static_cast<C*>(container);
    }

    // Takes ownership of a record made by make<T>() (others are left to their maker).
    void adoptRecord(Schema* record);
    template <class C>
    C* adoptContainer(C* container)
    {
        owned_.push_back(Owned{static_cast<void*>(container), &releaseContainer<C>});
        return container;
    }

    void (*release_)(Schema*) = nullptr; // set by make<T>(): destroys this record as its own type
    bool adopted_ = false;               // already owned by a parent record
    std::vector<Owned> owned_;           // records and containers this record releases
};

} // namespace netsync::schema
