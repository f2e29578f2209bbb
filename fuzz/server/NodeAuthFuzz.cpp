// Feeds arbitrary cluster headers and request fields to the node request check: it
// must refuse anything not signed with the secret, never crash, and accept a request
// it signed itself exactly once.
#include "server/cluster/NodeAuth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace server::cluster;
    // Fields separated by newlines: header, target, client, body (the rest).
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string_view field[4];
    for (int i = 0; i < 3; ++i) {
        const std::size_t nl = in.find('\n');
        field[i] = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
    }
    field[3] = in;
    const std::int64_t now = 1'800'000'000'000;
    NodeAuth auth("fuzz-cluster-secret-0123456789", "node1/0123456789abcdef");
    const auto v = auth.verify(field[0], "POST", field[1], field[2], field[3], now);
    if (v == NodeAuth::Verdict::Ok)
        std::abort(); // nobody but the secret's holder signs
    const std::string good = signNodeRequest("fuzz-cluster-secret-0123456789", "node1/0123456789abcdef", "POST",
                                             field[1], field[2], field[3], now, size);
    // The same request meant for another node is refused here.
    const std::string other = signNodeRequest("fuzz-cluster-secret-0123456789", "node2/0123456789abcdef", "POST",
                                              field[1], field[2], field[3], now, size);
    if (auth.verify(other, "POST", field[1], field[2], field[3], now) == NodeAuth::Verdict::Ok)
        std::abort();
    if (auth.verify(good, "POST", field[1], field[2], field[3], now) != NodeAuth::Verdict::Ok)
        std::abort();
    if (auth.verify(good, "POST", field[1], field[2], field[3], now) != NodeAuth::Verdict::Replayed)
        std::abort();
    return 0;
}
