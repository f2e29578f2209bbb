/*
 * Maps asset names to paths under one root string, which is filled on first use and replaced by
 * setRoot.
 */
#include "engine/ui/Assets.h"

#include <cstdlib>
#include <filesystem>

#ifndef BURROW_DEFAULT_ASSET_ROOT
#define BURROW_DEFAULT_ASSET_ROOT "assets"
#endif

namespace engine {

namespace {
std::string& rootFolder()
{
    static std::string root = [] {
        const char* env = std::getenv("BURROW_ASSETS");
        // An empty BURROW_ASSETS counts as unset.
        std::string r = (env && *env) ? env : BURROW_DEFAULT_ASSET_ROOT;
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root;
}
} // namespace

const std::string& Assets::root() { return rootFolder(); }

void Assets::setRoot(const std::string& folder)
{
    std::string r = folder;
    // The size test keeps a lone "/" intact, while "data//" becomes "data".
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    rootFolder() = r;
}

std::string Assets::resolve(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    return rootFolder() + "/" + name;
}

bool Assets::exists(const std::string& name)
{
    std::error_code ec;
    // Passing an error code makes a file system failure read as false instead of throwing.
    return !name.empty() && std::filesystem::is_regular_file(resolve(name), ec);
}

} // namespace engine
