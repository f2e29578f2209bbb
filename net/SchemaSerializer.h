// SchemaSerializer<T>: applies full states and patches to the one state record
// it owns, through the record's schema decoder. Created by Room<T>; runs on the
// thread that delivers room messages. Decode failures (DecodeError, a
// std::out_of_range, or std::invalid_argument) reach the caller; the state keeps
// what was written before the failure.
#pragma once

#include "net/Serializer.h"

template <class T> class SchemaSerializer : public Serializer<T> {
public:
    T* state;

    SchemaSerializer() : state(new T()) {}
    ~SchemaSerializer() { delete state; }
    SchemaSerializer(const SchemaSerializer&) = delete;
    SchemaSerializer& operator=(const SchemaSerializer&) = delete;

    T* getState() override { return state; }
    void setState(const char* bytes, int length) override
    {
        state->decode(reinterpret_cast<const unsigned char*>(bytes), length, nullptr);
    }
    void patch(const char* bytes, int length) override
    {
        state->decode(reinterpret_cast<const unsigned char*>(bytes), length, nullptr);
    }
    void teardown() override {}
    void handshake(const char*, int) override {}
};
