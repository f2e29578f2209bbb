#include "engine/ui/Assets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

#ifndef BURROW_DEFAULT_ASSET_ROOT
#define BURROW_DEFAULT_ASSET_ROOT "assets"
#endif

namespace engine {

namespace {
std::string& rootFolder()
{
    static std::string root = [] {
        const char* env = std::getenv("BURROW_ASSETS");
        std::string r = (env && *env) ? env : BURROW_DEFAULT_ASSET_ROOT;
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        return r;
    }();
    return root;
}

// design-sizes.txt of the root, read at the first question about it.
struct DesignSizes {
    std::string root;
    bool loaded = false;
    std::map<std::string, std::pair<int, int>, std::less<>> sizes;
};

DesignSizes& designSizes()
{
    static DesignSizes table;
    return table;
}
} // namespace

const std::string& Assets::root() { return rootFolder(); }

void Assets::setRoot(const std::string& folder)
{
    std::string r = folder;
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
    return !name.empty() && std::filesystem::is_regular_file(resolve(name), ec);
}

} // namespace engine

namespace engine {

bool Assets::designSize(const std::string& name, int& width, int& height)
{
    DesignSizes& table = designSizes();
    if (!table.loaded || table.root != rootFolder()) {
        table = DesignSizes{rootFolder(), true, {}};
        std::ifstream in(resolve("design-sizes.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string file;
            int w = 0, h = 0;
            if (fields >> file >> w >> h && w > 0 && h > 0)
                table.sizes[file] = {w, h};
        }
    }
    auto it = table.sizes.find(name);
    if (it == table.sizes.end())
        return false;
    width = it->second.first;
    height = it->second.second;
    return true;
}

#ifdef __EMSCRIPTEN__
bool Assets::allPresent()
{
    return EM_ASM_INT({ return Module.burrowAssetsReady ? Module.burrowAssetsReady() : 1; }) != 0;
}

void Assets::showWaiting(bool waiting)
{
    EM_ASM({ if (Module.burrowShowAssetWait) Module.burrowShowAssetWait($0); }, waiting ? 1 : 0);
}
#else
bool Assets::allPresent() { return true; }
void Assets::showWaiting(bool) {}
#endif

} // namespace engine
