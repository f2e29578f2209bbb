// ThreadOwner: the check behind a "this thread only" contract.
//
// Used by the objects whose headers say "main thread only" or "loop thread only"
// (the room client, its connections, the server's per-loop matchmaker): each holds a
// ThreadOwner and calls check() at its entry points. An owner binds to the first
// thread that checks it, or to the thread given to bind(); a check from any other
// thread is a broken contract. In builds with assertions (no NDEBUG) that stops the
// program at once with the object's name; without them check() compiles to nothing.
// owns() answers in every build.
//
// Any thread: binding is one atomic exchange, so two first callers cannot both win.
#pragma once

#include <atomic>
#include <thread>

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace engine {

class ThreadOwner {
public:
    ThreadOwner() = default;
    explicit ThreadOwner(std::thread::id owner) : owner_(owner) {}
    // Copies start unbound: a copied object is owned by whoever uses it first.
    ThreadOwner(const ThreadOwner&) {}
    ThreadOwner& operator=(const ThreadOwner&) { return *this; }

    // From now on `owner` is the one thread allowed.
    void bind(std::thread::id owner = std::this_thread::get_id()) { owner_.store(owner); }

    // True when the calling thread is the owner; an unbound owner binds to it.
    bool owns() const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id expected{};
        if (owner_.compare_exchange_strong(expected, self))
            return true;
        return expected == self;
    }

    // Stops the program (builds with assertions) when the caller is not the owner.
    // `what` names the object and its contract, for the message.
    void check([[maybe_unused]] const char* what) const
    {
#ifndef NDEBUG
        if (!owns()) {
            // No logger here: the process ends on the next line and must not lose it.
            std::fprintf(stderr, "thread contract broken: %s called from another thread\n", what);
            std::abort();
        }
#endif
    }

private:
    mutable std::atomic<std::thread::id> owner_{};
};

} // namespace engine
