#include "server/cluster/RedisReply.h"

#include <hiredis/hiredis.h>
#include <hiredis/read.h>

#include <cstdlib>

namespace server::cluster {
namespace {

using Type = RedisReply::Type;

// hiredis builds the reply through these functions, so the tree is ours from the
// start and array sizes are checked before anything is allocated for them.
RedisReply* place(const redisReadTask* task, RedisReply&& value)
{
    auto* budget = static_cast<RedisReplyReader::Budget*>(task->privdata);
    if (++budget->elements > RedisReplyReader::kMaxElements)
        return nullptr;
    if (task->parent) {
        auto* parent = static_cast<RedisReply*>(task->parent->obj);
        if (!parent || task->idx < 0 || static_cast<std::size_t>(task->idx) >= parent->elements.size())
            return nullptr;
        RedisReply& slot = parent->elements[static_cast<std::size_t>(task->idx)];
        slot = std::move(value);
        return &slot;
    }
    return new (std::nothrow) RedisReply(std::move(value));
}

void* createString(const redisReadTask* task, char* str, size_t len)
{
    RedisReply r;
    r.type = task->type == REDIS_REPLY_ERROR    ? Type::Error
             : task->type == REDIS_REPLY_STATUS ? Type::Status
                                                : Type::String;
    r.str.assign(str, len);
    return place(task, std::move(r));
}

void* createArray(const redisReadTask* task, int elements)
{
    if (elements < 0 || static_cast<std::size_t>(elements) > RedisReplyReader::kMaxArray)
        return nullptr;
    auto* budget = static_cast<RedisReplyReader::Budget*>(task->privdata);
    if (budget->elements + static_cast<std::size_t>(elements) > RedisReplyReader::kMaxElements)
        return nullptr;
    RedisReply r;
    r.type = Type::Array;
    r.elements.resize(static_cast<std::size_t>(elements));
    return place(task, std::move(r));
}

void* createInteger(const redisReadTask* task, long long value)
{
    RedisReply r;
    r.type = Type::Integer;
    r.integer = value;
    return place(task, std::move(r));
}

void* createNil(const redisReadTask* task) { return place(task, RedisReply{}); }

// Only roots are freed: children live inside their parent's vector.
void freeObject(void* obj) { delete static_cast<RedisReply*>(obj); }

// Filled by position, so the order must match the fields of the hiredis struct.
redisReplyObjectFunctions kFunctions = {createString, createArray, createInteger, createNil, freeObject};

} // namespace

std::string RedisReply::describe() const
{
    switch (type) {
    case Type::Nil:
        return "(nil)";
    case Type::Integer:
        return std::to_string(integer);
    case Type::Array:
        return "(array of " + std::to_string(elements.size()) + ")";
    default:
        return str.size() > 200 ? str.substr(0, 200) + "..." : str;
    }
}

RedisReplyReader::RedisReplyReader() : reader_(redisReaderCreateWithFunctions(&kFunctions))
{
    if (!reader_)
        throw RedisProtocolError("out of memory creating the Redis reply reader");
    reader_->privdata = &budget_;
}

// Also frees a half-built reply, through freeObject.
RedisReplyReader::~RedisReplyReader() { redisReaderFree(reader_); }

void RedisReplyReader::feed(std::string_view bytes)
{
    if (reader_->err)
        throw RedisProtocolError(std::string("Redis protocol error: ") + reader_->errstr);
    if (bytes.empty())
        return;
    if (reader_->len - reader_->pos + bytes.size() > kMaxBuffered)
        throw RedisProtocolError("Redis reply larger than " + std::to_string(kMaxBuffered) + " bytes");
    if (redisReaderFeed(reader_, bytes.data(), bytes.size()) != REDIS_OK)
        throw RedisProtocolError(std::string("Redis protocol error: ") + reader_->errstr);
}

std::optional<RedisReply> RedisReplyReader::next()
{
    if (reader_->err)
        throw RedisProtocolError(std::string("Redis protocol error: ") + reader_->errstr);
    void* obj = nullptr;
    if (redisReaderGetReply(reader_, &obj) != REDIS_OK) {
        std::string why = reader_->errstr;
        if (reader_->err == REDIS_ERR_OOM)
            why = "a reply exceeds the reader's size limits";
        throw RedisProtocolError("Redis protocol error: " + why);
    }
    if (!obj)
        return std::nullopt;
    budget_.elements = 0;
    std::unique_ptr<RedisReply> root(static_cast<RedisReply*>(obj));
    return std::move(*root);
}

std::string formatRedisCommand(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(args.size());
    lens.reserve(args.size());
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    char* cmd = nullptr;
    int n = redisFormatCommandArgv(&cmd, static_cast<int>(args.size()), argv.data(), lens.data());
    if (n < 0 || !cmd)
        throw RedisProtocolError("out of memory formatting a Redis command");
    std::string out(cmd, static_cast<std::size_t>(n));
    redisFreeCommand(cmd);
    return out;
}

} // namespace server::cluster
