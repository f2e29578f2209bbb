#include "engine/ui/Scheduler.h"

#include <algorithm>

namespace engine {

Scheduler::Id Scheduler::scheduleOnce(std::function<void()> callback, float delay)
{
    const Id id = next_++;
    entries_.push_back(Entry{id,
                             [cb = std::move(callback)](float) {
                                 if (cb)
                                     cb();
                             },
                             delay, 0, true, false});
    return id;
}

Scheduler::Id Scheduler::schedule(std::function<void(float)> callback, float interval)
{
    const Id id = next_++;
    entries_.push_back(Entry{id, std::move(callback), interval, 0, false, false});
    return id;
}

void Scheduler::unschedule(Id id)
{
    for (auto& e : entries_)
        if (e.id == id)
            e.dead = true;
}

bool Scheduler::isScheduled(Id id) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id && !e.dead; });
}

void Scheduler::update(float dt)
{
    // Entries added by a callback wait for the next frame.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
        if (entries_[i].dead)
            continue;
        entries_[i].elapsed += dt;
        if (entries_[i].elapsed + 1e-6 < entries_[i].interval)
            continue;
        const double elapsed = entries_[i].elapsed;
        if (entries_[i].once)
            entries_[i].dead = true;
        else
            entries_[i].elapsed = entries_[i].interval > 0 ? entries_[i].elapsed - entries_[i].interval : 0;
        auto callback = entries_[i].callback; // the vector may grow during the call
        callback(float(elapsed));
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.dead; }),
                   entries_.end());
}

void Scheduler::clear() { entries_.clear(); }

} // namespace engine
