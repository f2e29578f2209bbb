// UnfinishedRequests: the HTTP connections that have not finished sending a
// request yet, oldest first, counted per client address key and per network (/24
// for IPv4, /48 for IPv6; AddressKey.h). Under pressure the network layer closes the
// oldest of them to make room, so connections that trickle their header bytes can
// never keep a newcomer's request from being read.
//
// Each entry carries the function that closes its connection (it posts to the
// connection's own loop). Shared by the event loops; every call takes the lock,
// which is held only at accept and when a request's header is complete, never on
// a room's path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace server {

class UnfinishedRequests {
public:
    using Id = std::uint64_t;
    using Closer = std::function<void()>;

    // Registers a connection whose request is not read yet; 0 is never an id.
    Id add(const std::string& address, const std::string& network, Closer close)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Id id = ++next_;
        entries_.emplace(id, Entry{address, network, std::move(close)});
        byAddress_[address].insert(id);
        byNetwork_[network].insert(id);
        all_.insert(id);
        return id;
    }

    // The request's header is complete, or the connection is gone.
    void finish(Id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        drop(id);
    }

    // Takes out the oldest unfinished connections of `address` while it holds
    // `perAddress` or more, and of `network` while it holds `perNetwork` or more,
    // so a newcomer from there fits; their closers are returned, to be run outside
    // the lock.
    std::vector<Closer> makeRoom(const std::string& address, const std::string& network, int perAddress, int perNetwork)
    {
        std::vector<Closer> out;
        std::lock_guard<std::mutex> lock(mutex_);
        trim(byAddress_, address, perAddress, out);
        trim(byNetwork_, network, perNetwork, out);
        return out;
    }

    // Takes out the oldest unfinished connection of all; an empty closer when none.
    Closer takeOldest()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (all_.empty())
            return {};
        const Id id = *all_.begin();
        Closer c = std::move(entries_.at(id).close);
        drop(id);
        return c;
    }

    // Takes out the oldest unfinished connection of `address`; empty when none.
    Closer takeOldestFrom(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = byAddress_.find(address);
        if (it == byAddress_.end())
            return {};
        const Id id = *it->second.begin();
        Closer c = std::move(entries_.at(id).close);
        drop(id);
        return c;
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return all_.size();
    }

private:
    struct Entry {
        std::string address, network;
        Closer close;
    };
    using Index = std::unordered_map<std::string, std::set<Id>>;

    void trim(Index& index, const std::string& key, int most, std::vector<Closer>& out)
    {
        auto it = index.find(key);
        while (it != index.end() && static_cast<int>(it->second.size()) >= std::max(most, 1)) {
            const Id id = *it->second.begin();
            out.push_back(std::move(entries_.at(id).close));
            drop(id);
            it = index.find(key);
        }
    }

    void drop(Id id)
    {
        auto e = entries_.find(id);
        if (e == entries_.end())
            return;
        auto unindex = [id](Index& index, const std::string& key) {
            auto it = index.find(key);
            if (it == index.end())
                return;
            it->second.erase(id);
            if (it->second.empty())
                index.erase(it);
        };
        unindex(byAddress_, e->second.address);
        unindex(byNetwork_, e->second.network);
        all_.erase(id);
        entries_.erase(e);
    }

    mutable std::mutex mutex_;
    Id next_ = 0; // ids grow with time: the smallest is the oldest
    std::unordered_map<Id, Entry> entries_;
    Index byAddress_, byNetwork_;
    std::set<Id> all_;
};

} // namespace server
