// Ref: the reference-counted object base of the engine, and the autorelease pool.
//
// Used by every engine object (nodes, scenes, requests) and by room-client objects
// that the game treats as engine objects (Client, Auth). An object starts with one
// reference owned by its creator; autorelease() hands that reference to the pool,
// which releases it when the director drains the pool at the end of the frame.
// Main thread only: counts are plain integers, not atomics.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref() = default;

    void retain() { ++refs_; }
    // Drops one reference; the object deletes itself when none is left.
    void release();
    // Hands one reference to the current autorelease pool; returns this.
    Ref* autorelease();
    unsigned getReferenceCount() const { return refs_; }

private:
    unsigned refs_ = 1;
};

// The pool of objects whose release is deferred to the end of the frame.
class AutoreleasePool {
public:
    static AutoreleasePool& instance();

    void addObject(Ref* object) { objects_.push_back(object); }
    // Releases every object added since the last drain (objects autoreleased while
    // draining wait for the next drain).
    void clear();
    bool contains(const Ref* object) const;
    std::size_t size() const { return objects_.size(); }

private:
    std::vector<Ref*> objects_;
};

// Typed helpers for autoreleased factories.
template <class T>
T* autoreleased(T* object)
{
    if (object)
        object->autorelease();
    return object;
}

} // namespace engine
