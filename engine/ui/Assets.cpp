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
struct Stored {
    int width = 0, height = 0;
    std::string file; // the file that holds the picture
};
struct DesignSizes {
    std::string root;
    bool loaded = false;
    std::map<std::string, Stored, std::less<>> sizes;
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

namespace engine {

namespace {
const Stored* storedPicture(const std::string& name)
{
    DesignSizes& table = designSizes();
    if (!table.loaded || table.root != rootFolder()) {
        table = DesignSizes{rootFolder(), true, {}};
        std::ifstream in(Assets::resolve("design-sizes.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string file, stored;
            int w = 0, h = 0;
            if (fields >> file >> w >> h && w > 0 && h > 0) {
                if (!(fields >> stored))
                    stored = file;
                table.sizes[file] = {w, h, stored};
            }
        }
    }
    auto it = table.sizes.find(name);
    return it == table.sizes.end() ? nullptr : &it->second;
}
} // namespace

bool Assets::designSize(const std::string& name, int& width, int& height)
{
    const Stored* entry = storedPicture(name);
    if (!entry)
        return false;
    width = entry->width;
    height = entry->height;
    return true;
}

std::string Assets::storedAs(const std::string& name)
{
    const Stored* entry = storedPicture(name);
    return entry ? entry->file : name;
}

#ifdef __EMSCRIPTEN__
bool Assets::present(int part)
{
    // clang-format off
    return EM_ASM_INT({ return Module.burrowAssetsReady ? Module.burrowAssetsReady($0) : 1; }, part) != 0;
    // clang-format on
}

void Assets::showWaiting(bool waiting, int part)
{
    // clang-format off
    EM_ASM({ if (Module.burrowShowAssetWait) Module.burrowShowAssetWait($0, $1); }, waiting ? 1 : 0, part);
    // clang-format on
}
#else
bool Assets::present(int) { return true; }
void Assets::showWaiting(bool, int) {}
#endif

} // namespace engine
