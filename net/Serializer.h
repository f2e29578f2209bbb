// Serializer<T>: the interface through which a room applies the state bytes the
// server sends to its state record. Used by Room<T>; runs on the thread that
// delivers room messages (the engine's main thread).
#pragma once

template <class T>
class Serializer {
public:
    virtual T* getState() = 0;
    virtual void setState(const char* bytes, int length) = 0; // a full state snapshot
    virtual void patch(const char* bytes, int length) = 0;    // a state patch
    virtual void teardown() = 0;
    virtual void handshake(const char* bytes, int offset) = 0; // handshake data at bytes + offset

protected:
    // Not virtual: an implementation is destroyed as its own type (its owner
    // knows which one it created), never through this interface.
    ~Serializer() = default;
};
