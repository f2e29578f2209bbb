// Feeds arbitrary bytes, in pieces of a size the first byte picks, to the Redis reply
// reader: it must hand out well-formed replies or refuse the stream, never crash and
// never hold more than its limits.
#include "server/cluster/RedisReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::size_t count(const server::cluster::RedisReply& r)
{
    std::size_t n = 1;
    for (const auto& e : r.elements)
        n += count(e);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace server::cluster;
    if (size == 0)
        return 0;
    const std::size_t step = 1 + data[0] % 16;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    RedisReplyReader reader;
    try {
        for (std::size_t i = 0; i < bytes.size(); i += step) {
            reader.feed(bytes.substr(i, step));
            while (auto reply = reader.next()) {
                if (count(*reply) > RedisReplyReader::kMaxElements)
                    std::abort();
                (void)reply->describe();
            }
        }
    } catch (const RedisProtocolError&) {
    }
    return 0;
}
