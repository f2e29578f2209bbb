// Matchmaker, its rooms over time: the phase buckets that spread the rooms' ticks
// over the patch period, closed rooms forgotten (their places given back to the
// server's totals), and the shutdown that closes every room.
// Loop thread only (see Matchmaker.h).
#include "server/matchmaking/Matchmaker.h"

#include "server/ServerLog.h"

namespace server {

double Matchmaker::nextDue() const { return periodStart_ + nextBucket_ * (tickSeconds_ / kPhaseBuckets); }

void Matchmaker::tick(double now)
{
    loopThread_.check("Matchmaker (loop thread only)");
    expirePending(now);
    if (periodStart_ < 0)
        periodStart_ = now;
    // Fell behind by more than a period: start afresh rather than catch up in a burst.
    if (now - nextDue() > tickSeconds_) {
        periodStart_ = now;
        nextBucket_ = 0;
    }
    while (now >= nextDue()) {
        tickBucket(buckets_[nextBucket_], now);
        if (++nextBucket_ == kPhaseBuckets) {
            nextBucket_ = 0;
            periodStart_ += tickSeconds_;
        }
    }
}

void Matchmaker::tickBucket(std::vector<Room*>& bucket, double now)
{
    for (std::size_t i = 0; i < bucket.size();) {
        Room* room = bucket[i];
        room->tick(now);
        ++metrics_.ticks;
        if (room->phase() != Phase::Closed) {
            ++i;
            continue;
        }
        const std::string id = room->id();
        serverLog("room %s closed", id.c_str());
        bucket[i] = bucket.back();
        bucket.pop_back();
        if (auto it = rooms_.find(id); it != rooms_.end()) {
            auto owned = roomsByAddress_.find(it->second.owner);
            if (owned != roomsByAddress_.end() && --owned->second <= 0)
                roomsByAddress_.erase(owned);
            rooms_.erase(it);
            totals_.rooms.give();
            ++roomsForgotten_;
            if (roomWatcher_)
                roomWatcher_(id, false);
        }
    }
}

void Matchmaker::shutdown()
{
    loopThread_.check("Matchmaker (loop thread only)");
    // Going away (1001): clients can tell a restart from a room that ended.
    for (auto& [id, slot] : rooms_) {
        slot.room->shutdown(protocol::CLOSE_GOING_AWAY);
        if (roomWatcher_)
            roomWatcher_(id, false);
    }
    for (auto& b : buckets_)
        b.clear();
    for (std::size_t i = 0; i < rooms_.size(); ++i)
        totals_.rooms.give();
    for (std::size_t i = 0; i < pending_.size(); ++i)
        totals_.unclaimed.give();
    rooms_.clear();
    ++roomsForgotten_;
    roomsByAddress_.clear();
    pending_.clear();
    pendingOrder_.clear();
    pendingByAddress_.clear();
}

} // namespace server
