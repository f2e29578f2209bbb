#include "tests/engine/ui/Fixtures.h"

#include "engine/ui/Assets.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace enginetest {

TempAssets::TempAssets()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/engine-ui-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    oldRoot_ = engine::Assets::root();
    engine::Assets::setRoot(dir_);
}

TempAssets::~TempAssets()
{
    engine::Assets::setRoot(oldRoot_);
    // With an error_code a failed delete is not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TempAssets::image(const std::string& name, int w, int h, engine::Color4B c) const
{
    const std::filesystem::path path = std::filesystem::path(dir_) / name;
    std::filesystem::create_directories(path.parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return name;
}

std::string fontPath()
{
    for (const char* candidate :
         {"assets/fonts/GochiHand-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec))
            return std::filesystem::absolute(candidate).string();
    }
    return "";
}

} // namespace enginetest
