// RedisReply: one reply of a Redis server as a plain value tree (status, error,
// integer, bulk string, nil, array), and the reader that cuts a byte stream into
// replies with hiredis's protocol parser.
//
// Used by RedisClient and its fuzz target. Not thread-safe; each reader belongs to
// one connection on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct redisReader;

namespace server::cluster {

struct RedisReply {
    enum class Type { Nil, Status, Error, Integer, String, Array };
    Type type = Type::Nil;
    long long integer = 0;
    std::string str; // status, error or bulk string
    std::vector<RedisReply> elements;

    bool isError() const { return type == Type::Error; }
    bool isNil() const { return type == Type::Nil; }
    // Short text for logs: the error text, or the value of a scalar.
    std::string describe() const;
};

// The stream from the server broke the protocol or the reader's limits; the
// connection must be dropped.
class RedisProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RedisReplyReader {
public:
    // Limits for one reply: elements of one array, elements of the whole reply, and
    // bytes buffered while a reply is incomplete.
    static constexpr std::size_t kMaxArray = 65536;
    static constexpr std::size_t kMaxElements = 262144;
    static constexpr std::size_t kMaxBuffered = 8u << 20;

    RedisReplyReader();
    ~RedisReplyReader();
    RedisReplyReader(const RedisReplyReader&) = delete;
    RedisReplyReader& operator=(const RedisReplyReader&) = delete;

    // Adds bytes read from the socket.
    void feed(std::string_view bytes);
    // The next complete reply, or nullopt when more bytes are needed. Throws
    // RedisProtocolError when the stream is broken.
    std::optional<RedisReply> next();

    struct Budget {
        std::size_t elements = 0;
    };

private:
    redisReader* reader_;
    Budget budget_;
};

// The RESP form of one command (an array of bulk strings), through hiredis's
// formatter.
std::string formatRedisCommand(const std::vector<std::string>& args);

} // namespace server::cluster
