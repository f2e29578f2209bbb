// ListenerGuard: keeps callbacks from reaching a scene that has been destroyed.
//
// Room, record and matchmaking listeners outlive the scene that installed them (the
// room and its records are never destroyed, requests cannot be cancelled). A scene
// holds one ListenerGuard and wraps every such callback with wrap(): the wrapped
// callback does nothing once the guard (and so the scene) is gone.
//   room->stateChangeListener = guard.wrap([this](State* s) { onRoomStateChange(s); });
// Main thread only.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

class ListenerGuard {
public:
    ListenerGuard() = default;
    ListenerGuard(const ListenerGuard&) = delete;
    ListenerGuard& operator=(const ListenerGuard&) = delete;
    ~ListenerGuard() { *alive_ = false; }

    // A callback that forwards its arguments to f while the guard lives, and otherwise
    // does nothing (its result, if any, is a default value).
    template <class F>
    auto wrap(F f) const
    {
        return [alive = alive_, f = std::move(f)](auto&&... args) mutable {
            using R = decltype(f(std::forward<decltype(args)>(args)...));
            if (!*alive) {
                if constexpr (std::is_void_v<R>)
                    return;
                else
                    return R{};
            }
            return f(std::forward<decltype(args)>(args)...);
        };
    }

    // Shared flag for callbacks that need to act (differently) after the scene is gone.
    std::shared_ptr<const bool> token() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
