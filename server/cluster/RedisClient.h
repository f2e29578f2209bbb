// RedisClient: a pipelined Redis connection on the server's io_context: commands
// go out as soon as they are issued, replies come back in order, every command has
// a deadline (500 ms by default), and a broken or silent connection is dropped and
// reopened with a growing, jittered pause. A connection counts as open only once
// Redis has answered its AUTH (when a password is set) and a PING; a failure that
// repeats is logged once per 30 s with a count. With a TLS context the connection
// is encrypted and Redis's certificate is checked (CA and host name) before any
// byte of a command, the password included, goes out.
//
// Used by the cluster node. Runs on the thread of the io_context it is given; all
// calls and every callback happen there. While disconnected, commands fail at once
// (the cluster's state in Redis is soft and rebuilt after each reconnect).
#pragma once

#include "server/cluster/RedisReply.h"
#include "server/cluster/TlsContext.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace server::cluster {

// The outcome of one command: a reply (possibly a Redis error reply) or a failure
// of the connection (not connected, timed out, dropped).
struct RedisResult {
    RedisReply reply;
    std::string error; // empty: reply holds the answer

    bool ok() const { return error.empty() && !reply.isError(); }
    std::string errorText() const { return error.empty() ? reply.str : error; }
};

struct RedisOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 6379;
    std::chrono::milliseconds commandTimeout{500};
    std::chrono::milliseconds minBackoff{100};
    std::chrono::milliseconds maxBackoff{2000};
    std::string user, password; // AUTH [user] password after each connect; empty: none
    TlsContextPtr tls;          // TLS to Redis (clientTlsContext); empty: plain TCP
    std::string tlsName;        // the name Redis's certificate must carry; empty: host
};

struct RedisCredentials {
    std::string user, password;
};
// Reads a Redis password file: one line (the password of the default user) or two
// (an ACL user, then its password). Throws std::runtime_error with a message.
RedisCredentials readRedisCredentials(const std::string& path);

class RedisClient {
public:
    using Callback = std::function<void(const RedisResult&)>;

    RedisClient(boost::asio::io_context& io, RedisOptions options);
    ~RedisClient();
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    void start(); // connect, and keep reconnecting until stop()
    void stop();  // close; pending commands fail with "stopped"
    bool connected() const;
    // Open, and some command was answered within `limit` (a Redis that hangs
    // answers none).
    bool answeredWithin(std::chrono::milliseconds limit) const;

    // Queues one command; cb (may be empty) gets its reply or failure.
    void command(std::vector<std::string> args, Callback cb = {});

    // Called after every successful connect, before any queued reply arrives;
    // commands issued here go out first.
    void onConnected(std::function<void()> f);
    // Called when an open connection is lost, with the reason.
    void onDisconnected(std::function<void(const std::string&)> f);

    std::uint64_t errors() const;     // commands that failed (not Redis error replies)
    std::uint64_t reconnects() const; // successful connects after the first

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace server::cluster
