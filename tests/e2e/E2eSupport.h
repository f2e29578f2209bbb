// Small helpers shared by the end-to-end tests: bot arguments and log excerpts.
#pragma once

#include "tests/e2e/LocalMatch.h"

#include <string>
#include <vector>

namespace e2e {

// burrowrun switches for a bot client on a small surface.
inline std::vector<std::string> bot(const std::string& name, const std::string& join,
                                    const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = {"--size",     "360x640", "--bot",         "--bot-name", name,
                                     "--bot-join", join,      "--bot-timeout", "150"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Ann, the owner: creates a public room and starts it once `players` are in (alone
// only after 120 s).
inline Process& publicOwner(LocalMatch& m, int players)
{
    return m.client("Ann", bot("Ann", "create", {"--bot-players", std::to_string(players), "--bot-alone", "120"}));
}

// The end of a log, for failure messages.
inline std::string tail(const Process& p, std::size_t bytes = 4000)
{
    const std::string log = p.log();
    return "--- " + p.name() + " ---\n" + (log.size() > bytes ? log.substr(log.size() - bytes) : log);
}

inline std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace e2e
