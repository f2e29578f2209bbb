// RateLimiter: token buckets keyed by a string (a client address, a session id).
//
// Used by the matchmaker (join-by-id and reconnect attempts) and by the room
// connections (messages per client). Time is passed in (seconds). Server thread only.
#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>

namespace server {

class TokenBucket {
public:
    TokenBucket(double ratePerSecond, double burst) : rate_(ratePerSecond), burst_(burst), tokens_(burst) {}

    // Takes one token if there is one.
    bool take(double now) {
        if (last_ >= 0) tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
        last_ = now;
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }
    bool full(double now) const { return last_ < 0 || tokens_ + (now - last_) * rate_ >= burst_; }

private:
    double rate_, burst_, tokens_;
    double last_ = -1;
};

class RateLimiter {
public:
    RateLimiter(double ratePerSecond, double burst) : rate_(ratePerSecond), burst_(burst) {}

    bool allow(const std::string& key, double now) {
        if (buckets_.size() > 10000) prune(now);
        auto it = buckets_.try_emplace(key, rate_, burst_).first;
        return it->second.take(now);
    }

    // Forgets keys whose buckets have refilled: they behave like new ones.
    void prune(double now) {
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = it->second.full(now) ? buckets_.erase(it) : std::next(it);
    }

private:
    double rate_, burst_;
    std::unordered_map<std::string, TokenBucket> buckets_;
};

} // namespace server
