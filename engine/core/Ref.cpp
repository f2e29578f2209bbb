#include "engine/core/Ref.h"

#include <algorithm>

namespace engine {

void Ref::release()
{
    if (refs_ == 0)
        return; // already gone: a double release is a caller bug, but never a double delete
    if (--refs_ == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    AutoreleasePool::instance().addObject(this);
    return this;
}

AutoreleasePool& AutoreleasePool::instance()
{
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::clear()
{
    std::vector<Ref*> batch;
    batch.swap(objects_);
    for (Ref* object : batch)
        object->release();
}

bool AutoreleasePool::contains(const Ref* object) const
{
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

} // namespace engine
