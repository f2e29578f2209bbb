// Scheduler: timed callbacks run by the Director's frame (engine internals, plugins).
//
// Scenes use actions instead; the ad provider and the text cursor use this. Time is the
// frame time the Director passes in, so tests stay deterministic. A callback may
// schedule or unschedule others. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

class Scheduler {
public:
    using Id = std::uint64_t;
    // Runs once, delay seconds from now.
    Id scheduleOnce(std::function<void()> callback, float delay);
    // Runs every interval seconds (every frame for 0) with the elapsed time.
    Id schedule(std::function<void(float dt)> callback, float interval);
    void unschedule(Id id);
    bool isScheduled(Id id) const;
    void update(float dt);
    void clear();

private:
    struct Entry {
        Id id;
        std::function<void(float)> callback;
        float interval;
        double elapsed;
        bool once;
        bool dead;
    };
    std::vector<Entry> entries_;
    Id next_ = 1;
};

} // namespace engine
