// RateLimiter: token buckets keyed by a string (a client address key, a session id),
// in a map of bounded size: past its capacity the least recently used key is
// forgotten (it starts again with a full bucket), so a flood of fresh keys costs
// constant time per request and bounded memory, never a scan of the map.
//
// Used by the matchmaker (creates, join-by-id and reconnect attempts) and by the
// room connections (messages per client). Time is passed in (seconds). Server
// thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace server {

class TokenBucket {
public:
    TokenBucket(double ratePerSecond, double burst) : rate_(ratePerSecond), burst_(burst), tokens_(burst) {}

    // Takes one token if there is one.
    bool take(double now)
    {
        if (last_ >= 0)
            tokens_ = std::min(burst_, tokens_ + (now - last_) * rate_);
        last_ = now;
        if (tokens_ < 1.0)
            return false;
        tokens_ -= 1.0;
        return true;
    }
    // Whether take() would fail now; changes nothing.
    bool empty(double now) const { return last_ >= 0 && tokens_ + (now - last_) * rate_ < 1.0; }
    bool full(double now) const { return last_ < 0 || tokens_ + (now - last_) * rate_ >= burst_; }

private:
    double rate_, burst_, tokens_;
    double last_ = -1;
};

class RateLimiter {
public:
    static constexpr std::size_t kDefaultMaxKeys = 10000;

    RateLimiter(double ratePerSecond, double burst, std::size_t maxKeys = kDefaultMaxKeys)
        : rate_(ratePerSecond), burst_(burst), maxKeys_(std::max<std::size_t>(1, maxKeys))
    {
    }

    // Takes one token from the key's bucket; false when it has none.
    bool allow(const std::string& key, double now) { return bucket(key).take(now); }

    // Whether allow() would fail now; does not add the key.
    bool exhausted(const std::string& key, double now) const
    {
        auto it = buckets_.find(key);
        return it != buckets_.end() && it->second.bucket.empty(now);
    }

    std::size_t size() const { return buckets_.size(); }

private:
    struct Entry {
        TokenBucket bucket;
        std::list<std::string>::iterator order;
    };

    TokenBucket& bucket(const std::string& key)
    {
        auto it = buckets_.find(key);
        if (it != buckets_.end()) {
            order_.splice(order_.end(), order_, it->second.order); // most recently used last
            return it->second.bucket;
        }
        while (buckets_.size() >= maxKeys_) {
            buckets_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(key);
        return buckets_.emplace(key, Entry{TokenBucket(rate_, burst_), std::prev(order_.end())}).first->second.bucket;
    }

    double rate_, burst_;
    std::size_t maxKeys_;
    std::list<std::string> order_; // least recently used first
    std::unordered_map<std::string, Entry> buckets_;
};

} // namespace server
