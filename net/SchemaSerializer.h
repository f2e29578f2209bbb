// SchemaSerializer<T>: applies full states and patches to the one state record
// it owns, through the record's schema decoder, within the state's decode budget
// (the server's bytes cannot make the state hold more than its limits). Created by
// Room<T>; runs on the thread that delivers room messages. Decode failures
// (DecodeError, a std::out_of_range, DecodeLimitError when a limit would be passed,
// or std::invalid_argument) reach the caller; the state keeps what was written
// before the failure.
#pragma once

#include "net/Serializer.h"
#include "schema/DecodeLimits.h"

template <class T>
class SchemaSerializer : public Serializer<T> {
public:
    T* state;
    // The state's limits and its estimated size so far.
    netsync::schema::DecodeBudget budget;

    SchemaSerializer() : state(new T()) {}
    ~SchemaSerializer() { delete state; }
    SchemaSerializer(const SchemaSerializer&) = delete;
    SchemaSerializer& operator=(const SchemaSerializer&) = delete;

    T* getState() override { return state; }
    void setState(const char* bytes, int length) override
    {
        state->decode(reinterpret_cast<const unsigned char*>(bytes), length, nullptr, &budget);
    }
    void patch(const char* bytes, int length) override
    {
        state->decode(reinterpret_cast<const unsigned char*>(bytes), length, nullptr, &budget);
    }
    void teardown() override {}
    void handshake(const char*, int) override {}
};
