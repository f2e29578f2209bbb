// Client source addresses that spread new rooms over every event loop of a server:
// the server puts a new room on the loop its creator's address hashes to, so these
// tests pick addresses that cover each loop instead of hoping that they do.
// Used by the cluster tests; any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace clustertest {

// `perLoop` addresses 127.0.PREFIX.x for each of `loops` loops, loop by loop.
inline std::vector<std::string> sourcesOnEveryLoop(int loops, int perLoop, int prefix)
{
    std::vector<std::vector<std::string>> byLoop(static_cast<std::size_t>(loops));
    for (int x = 1; x < 255; ++x) {
        const std::string a = "127.0." + std::to_string(prefix) + "." + std::to_string(x);
        auto& list = byLoop[std::hash<std::string>{}(a) % static_cast<std::size_t>(loops)];
        if (static_cast<int>(list.size()) < perLoop)
            list.push_back(a);
    }
    std::vector<std::string> out;
    for (int i = 0; i < perLoop; ++i)
        for (const auto& list : byLoop)
            if (i < static_cast<int>(list.size()))
                out.push_back(list[static_cast<std::size_t>(i)]);
    return out;
}

} // namespace clustertest
