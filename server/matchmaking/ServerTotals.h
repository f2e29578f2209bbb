// ServerTotals: the budgets of the whole server, shared by every event loop: open
// rooms, seats handed out and not yet claimed, and the join-by-id lookups that find
// no room. Each is one atomic word, so a loop takes or gives back a place without a
// lock and however many loops there are, the configured total holds for the server.
//
// fairShare() tells how much of a total one address may hold: plenty while the
// server is below its pressure mark, its share of what is left above it.
//
// Made by the server (one for all loops) or by a lone matchmaker; any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace server {

// The share of a total of which `used` places are taken that one address may hold.
// Below the pressure mark (three quarters of the total) it is `roomy`; above it
// what is left divided among kShareDivisor claimants, at least one place while any
// is left, so no address takes the last quarter from everyone else and a newcomer
// always finds a place while there is one.
inline constexpr int kShareDivisor = 8;
inline int fairShare(long long used, long long total, int roomy)
{
    if (used >= total)
        return 0;
    if (used * 4 < total * 3)
        return roomy;
    const long long left = total - used;
    return static_cast<int>(std::clamp<long long>(left / kShareDivisor, 1, roomy));
}

// Whether the total is past its pressure mark.
inline bool underPressure(long long used, long long total) { return used * 4 >= total * 3; }

// A count under a cap, taken and given back from any thread.
class SharedCount {
public:
    explicit SharedCount(long long cap) : cap_(cap) {}

    // Takes one place if one is free.
    bool take()
    {
        long long n = used_.load(std::memory_order_relaxed);
        do {
            if (n >= cap_)
                return false;
        } while (!used_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
        return true;
    }
    // Takes a place even past the cap (one given back soon makes up for it).
    void force() { used_.fetch_add(1, std::memory_order_relaxed); }
    void give() { used_.fetch_sub(1, std::memory_order_relaxed); }
    long long used() const { return used_.load(std::memory_order_relaxed); }
    long long cap() const { return cap_; }

private:
    std::atomic<long long> used_{0};
    long long cap_;
};

// A token bucket any thread draws from, kept as one atomic word: the time (in
// microseconds) up to which tokens are spent. Each token moves it one interval on;
// a request is refused while it lies more than `burst` - 1 intervals ahead of now.
class SharedRate {
public:
    SharedRate(double perSecond, double burst)
        : interval_(static_cast<std::int64_t>(std::llround(1e6 / std::max(perSecond, 1e-9)))),
          depth_(static_cast<std::int64_t>(std::llround(std::max(burst, 1.0) * 1e6 / std::max(perSecond, 1e-9))))
    {
    }

    // Takes one token if there is one.
    bool take(double now)
    {
        const std::int64_t t = micros(now);
        std::int64_t due = due_.load(std::memory_order_relaxed);
        for (;;) {
            const std::int64_t from = std::max(due, t);
            if (from - t > depth_ - interval_)
                return false;
            if (due_.compare_exchange_weak(due, from + interval_, std::memory_order_relaxed))
                return true;
        }
    }
    // Whether take() would fail now.
    bool empty(double now) const
    {
        const std::int64_t t = micros(now);
        return std::max(due_.load(std::memory_order_relaxed), t) - t > depth_ - interval_;
    }

private:
    static std::int64_t micros(double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); }
    std::atomic<std::int64_t> due_{INT64_MIN / 2};
    std::int64_t interval_, depth_;
};

// The server's totals, made once from its Limits.
struct ServerTotals {
    ServerTotals(long long rooms, long long unclaimed, double missesPerSecond, double missBurst)
        : rooms(rooms), unclaimed(unclaimed), joinByIdMisses(missesPerSecond, missBurst)
    {
    }
    SharedCount rooms;
    SharedCount unclaimed;
    SharedRate joinByIdMisses;
};

} // namespace server
