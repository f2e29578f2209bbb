// CommandLine: reads burrowrun-server's options into ServerOptions.
//
// Used by main and its tests. Pure.
#pragma once

#include "server/Server.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    ServerOptions server;
    std::string mapsDir;
    // --web DIR: the browser client's folder; "" when not given, "none" for no page.
    std::string webDir;
    bool help = false;
};

// Throws UsageError with a message naming the bad option.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& defaultMapsDir);

std::string usageText();

} // namespace server
