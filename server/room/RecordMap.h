// RecordMap: a keyed collection of state records that keeps its keys in the order
// the clients hold them and remembers what changed since the last patch (entries
// added, removed, or with changed fields).
//
// The clients' maps keep insertion order and erase without reordering, so the
// server mirrors exactly that: a patch names existing entries by their position in
// the order of the previous patch. Used by StateRecord and StateEncoder; server
// thread only. Collections here hold a handful of entries, so lookups are linear.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace server {

template <class T>
class RecordMap {
public:
    struct Entry {
        std::string key;
        std::unique_ptr<T> record;
        bool fresh = true; // added since the last patch
    };

    // Adds a record under a key that is not present; returns it.
    T& add(const std::string& key)
    {
        entries_.push_back(Entry{key, std::make_unique<T>(), true});
        return *entries_.back().record;
    }

    T* find(const std::string& key)
    {
        auto it = locate(key);
        return it == entries_.end() ? nullptr : it->record.get();
    }
    const T* find(const std::string& key) const { return const_cast<RecordMap*>(this)->find(key); }

    // Removes the entry; returns whether it existed. An entry the clients never
    // saw simply disappears; one they hold is announced in the next patch.
    bool remove(const std::string& key)
    {
        auto it = locate(key);
        if (it == entries_.end())
            return false;
        if (!it->fresh)
            removed_.push_back(key);
        entries_.erase(it);
        ++removals_;
        return true;
    }

    // Counts removals: a record found while this read some value is still in the map
    // (records do not move) until it reads another.
    std::uint64_t removals() const { return removals_; }

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // Keys removed since the last patch that the clients still hold.
    const std::vector<std::string>& removed() const { return removed_; }

    // The key order as of the last patch: what the clients' maps look like now.
    const std::vector<std::string>& sentOrder() const { return sent_; }

    int sentPosition(const std::string& key) const
    {
        auto it = std::find(sent_.begin(), sent_.end(), key);
        return it == sent_.end() ? -1 : static_cast<int>(it - sent_.begin());
    }

    bool changed() const
    {
        if (!removed_.empty())
            return true;
        for (const Entry& e : entries_)
            if (e.fresh || e.record->dirty())
                return true;
        return false;
    }

    // After a patch went out: the current order is what the clients hold.
    void commit()
    {
        sent_.clear();
        for (Entry& e : entries_) {
            e.fresh = false;
            e.record->clearDirty();
            sent_.push_back(e.key);
        }
        removed_.clear();
    }

private:
    typename std::vector<Entry>::iterator locate(const std::string& key)
    {
        return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    }

    std::vector<Entry> entries_;
    std::vector<std::string> removed_;
    std::uint64_t removals_ = 0;
    std::vector<std::string> sent_;
};

} // namespace server
