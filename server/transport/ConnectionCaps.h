// ConnectionCaps: counts the server's open TCP connections, in total and per client
// address key (AddressKey.h), and admits a new one only below both caps. An
// admitted connection holds a Ticket; the count drops when the ticket goes, so a
// connection counts for exactly as long as its socket object lives, HTTP or
// WebSocket.
//
// Used by the network layer at accept. Shared by the server's event loops: the
// total is an atomic count, the per-address counts sit in locked shards, so a
// ticket may end on any loop's thread.
#pragma once

#include "server/matchmaking/ServerTotals.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace server {

class ConnectionCaps {
public:
    enum class Admit { Ok, AddressFull, ServerFull };

    // Move-only proof of admission; releases its place when destroyed.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(ConnectionCaps* caps, std::string key) : caps_(caps), key_(std::move(key)) {}
        Ticket(Ticket&& o) noexcept : caps_(std::exchange(o.caps_, nullptr)), key_(std::move(o.key_)) {}
        Ticket& operator=(Ticket&& o) noexcept
        {
            if (this != &o) {
                release();
                caps_ = std::exchange(o.caps_, nullptr);
                key_ = std::move(o.key_);
            }
            return *this;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        const std::string& key() const { return key_; }

    private:
        void release()
        {
            if (caps_)
                caps_->release(key_);
            caps_ = nullptr;
        }
        ConnectionCaps* caps_ = nullptr;
        std::string key_;
    };

    ConnectionCaps(int total, int perAddress) : total_(total), perAddress_(perAddress) {}

    // Admits a connection from `key`: Ok fills `ticket`. A trusted front proxy
    // carries many players' connections: only the total applies to it. Below the
    // pressure mark an address may hold the per-address cap; above it, its fair
    // share of what is left (ServerTotals.h).
    // `over` admits past both caps: the caller has just closed another connection to
    // make room, whose place comes back when its socket is gone.
    Admit admit(const std::string& key, Ticket& ticket, bool perAddress = true, bool over = false)
    {
        const long long before = total_.used();
        if (over)
            total_.force();
        else if (!total_.take())
            return Admit::ServerFull;
        if (perAddress) {
            Shard& sh = shard(key);
            std::lock_guard<std::mutex> lock(sh.mutex);
            int& n = sh.byAddress[key];
            if (!over && n >= fairShare(before, total_.cap(), perAddress_)) {
                if (n == 0)
                    sh.byAddress.erase(key);
                total_.give();
                return Admit::AddressFull;
            }
            ++n;
        }
        ticket = Ticket(this, perAddress ? key : std::string()); // outside the lock: an old ticket's release takes it
        return Admit::Ok;
    }

    int open() const { return static_cast<int>(total_.used()); }
    int openFrom(const std::string& key) const
    {
        Shard& sh = shard(key);
        std::lock_guard<std::mutex> lock(sh.mutex);
        auto it = sh.byAddress.find(key);
        return it == sh.byAddress.end() ? 0 : it->second;
    }
    int total() const { return static_cast<int>(total_.cap()); }
    bool underPressure() const { return server::underPressure(total_.used(), total_.cap()); }

private:
    // The per-address counts in shards, each under its own lock, so loops that end
    // connections at once seldom meet; the total is one atomic count.
    static constexpr std::size_t kShards = 16;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, int> byAddress;
    };
    Shard& shard(const std::string& key) const { return shards_[std::hash<std::string>{}(key) % kShards]; }

    void release(const std::string& key)
    {
        total_.give();
        if (key.empty())
            return; // admitted without a per-address count
        Shard& sh = shard(key);
        std::lock_guard<std::mutex> lock(sh.mutex);
        auto it = sh.byAddress.find(key);
        if (it != sh.byAddress.end() && --it->second <= 0)
            sh.byAddress.erase(it);
    }

    SharedCount total_;
    int perAddress_;
    mutable Shard shards_[kShards];
};

} // namespace server
