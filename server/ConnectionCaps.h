// ConnectionCaps: counts the server's open TCP connections, in total and per client
// address key (AddressKey.h), and admits a new one only below both caps. An
// admitted connection holds a Ticket; the count drops when the ticket goes, so a
// connection counts for exactly as long as its socket object lives, HTTP or
// WebSocket.
//
// Used by the network layer at accept. Shared by the server's event loops: admit()
// and a ticket's release lock it, so a ticket may end on any loop's thread.
#pragma once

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
        Ticket& operator=(Ticket&& o) noexcept {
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
        void release() {
            if (caps_) caps_->release(key_);
            caps_ = nullptr;
        }
        ConnectionCaps* caps_ = nullptr;
        std::string key_;
    };

    ConnectionCaps(int total, int perAddress) : total_(total), perAddress_(perAddress) {}

    // Admits a connection from `key`: Ok fills `ticket`. A trusted front proxy
    // carries many players' connections: only the total applies to it.
    Admit admit(const std::string& key, Ticket& ticket, bool perAddress = true) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (open_ >= total_) return Admit::ServerFull;
            int& n = byAddress_[key];
            if (perAddress && n >= perAddress_) {
                if (n == 0) byAddress_.erase(key);
                return Admit::AddressFull;
            }
            ++n;
            ++open_;
        }
        ticket = Ticket(this, key); // outside the lock: an old ticket's release takes it
        return Admit::Ok;
    }

    int open() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }
    int openFrom(const std::string& key) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = byAddress_.find(key);
        return it == byAddress_.end() ? 0 : it->second;
    }
    int total() const { return total_; }

private:
    void release(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        --open_;
        auto it = byAddress_.find(key);
        if (it != byAddress_.end() && --it->second <= 0) byAddress_.erase(it);
    }

    mutable std::mutex mutex_;
    int total_, perAddress_;
    int open_ = 0;
    std::unordered_map<std::string, int> byAddress_; // at most `total_` keys
};

} // namespace server
