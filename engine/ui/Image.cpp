#include "engine/ui/Image.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <map>
#include <set>
#include <utility>

namespace engine {

namespace {
// Holds plain pointers without owning them: the constructor adds each image and the destructor
// removes it, so forgetRenderer() meets no dead image.
std::set<Image*>& liveImages()
{
    static std::set<Image*> images;
    return images;
}

std::map<std::string, std::shared_ptr<Image>>& imageCache()
{
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

void initImageLibrary()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG | IMG_INIT_WEBP);
}

// True only the first time a key is seen. Failed loads are not cached and are tried again on each
// call, so this keeps a missing file from filling the log.
bool firstComplaint(const std::string& key)
{
    static std::set<std::string> seen;
    return seen.insert(key).second;
}
} // namespace

Image::Image(SDL_Surface* surface) : surface_(surface)
{
    liveImages().insert(this);
    // RGBA32 means R, G, B, A in byte order, so alpha is byte 3 of each pixel on any platform.
    // Other formats stay marked as not opaque, which only costs blending.
    if (surface_ && surface_->format->format == SDL_PIXELFORMAT_RGBA32 && SDL_LockSurface(surface_) == 0) {
        opaque_ = true;
        for (int y = 0; y < surface_->h && opaque_; ++y) {
            // Rows are stepped by pitch because a surface may pad them beyond w * 4 bytes.
            const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
            for (int x = 0; x < surface_->w; ++x)
                if (row[x * 4 + 3] != 255) {
                    opaque_ = false;
                    break;
                }
        }
        SDL_UnlockSurface(surface_);
    }
}

Image::~Image()
{
    liveImages().erase(this);
    if (texture_)
        SDL_DestroyTexture(texture_);
    if (scaled_)
        SDL_DestroyTexture(scaled_);
    if (surface_)
        SDL_FreeSurface(surface_);
}

int Image::width() const { return designW_ > 0 ? designW_ : surface_ ? surface_->w : 0; }
int Image::height() const { return designH_ > 0 ? designH_ : surface_ ? surface_->h : 0; }

void Image::setDesignSize(int width, int height)
{
    designW_ = width;
    designH_ = height;
}

SDL_Texture* Image::texture(SDL_Renderer* renderer)
{
    if (!surface_ || !renderer)
        return nullptr;
    if (texture_ && owner_ == renderer)
        return texture_;
    if (texture_)
        SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTextureFromSurface(renderer, surface_);
    owner_ = renderer;
    // SDL copies the surface's blend mode to the new texture, and scaledTexture() may have set
    // that to NONE, so blending is set explicitly.
    if (texture_)
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    return texture_;
}

SDL_Texture* Image::scaledTexture(SDL_Renderer* renderer, int w, int h)
{
    if (!surface_ || !renderer || w <= 0 || h <= 0)
        return nullptr;
    // One size is kept, so drawing the same image at two sizes in turn rescales it every time.
    if (scaled_ && scaledOwner_ == renderer && scaledW_ == w && scaledH_ == h)
        return scaled_;
    if (scaled_)
        SDL_DestroyTexture(scaled_);
    scaled_ = nullptr;
    SDL_Surface* resized = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!resized)
        return nullptr;
    // Pixels must be copied, not blended onto the empty target: a blended white pixel with alpha
    // 128 would be stored as grey 128 and then darkened again when drawn.
    SDL_SetSurfaceBlendMode(surface_, SDL_BLENDMODE_NONE);
#if SDL_VERSION_ATLEAST(2, 0, 16)
    const int rc = SDL_SoftStretchLinear(surface_, nullptr, resized, nullptr);
#else
    const int rc = SDL_BlitScaled(surface_, nullptr, resized, nullptr);
#endif
    if (rc == 0)
        scaled_ = SDL_CreateTextureFromSurface(renderer, resized);
    SDL_FreeSurface(resized);
    if (scaled_) {
        scaledOwner_ = renderer;
        scaledW_ = w;
        scaledH_ = h;
        SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_BLEND);
    }
    return scaled_;
}

std::shared_ptr<Image> Image::load(const std::string& file)
{
    if (file.empty())
        return nullptr;
    auto& cache = imageCache();
    if (auto it = cache.find(file); it != cache.end())
        return it->second;
    initImageLibrary();
    const std::string path = Assets::resolve(Assets::storedAs(file));
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        if (firstComplaint("image:" + file))
            log("Image: cannot load %s: %s", path.c_str(), IMG_GetError());
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        if (firstComplaint("image:" + file))
            log("Image: cannot convert %s: %s", path.c_str(), SDL_GetError());
        return nullptr;
    }
    auto image = std::make_shared<Image>(rgba);
    int designW = 0, designH = 0;
    if (Assets::designSize(file, designW, designH))
        image->setDesignSize(designW, designH);
    cache.emplace(file, image);
    return image;
}

void Image::trimCache()
{
    auto& cache = imageCache();
    for (auto it = cache.begin(); it != cache.end();) {
        // A count of 1 means that only the cache still holds the image.
        if (it->second.use_count() == 1)
            it = cache.erase(it);
        else
            ++it;
    }
}

void Image::forgetRenderer(SDL_Renderer* renderer)
{
    for (Image* image : liveImages()) {
        if (image->texture_ && image->owner_ == renderer) {
            SDL_DestroyTexture(image->texture_);
            // Clearing the pointer makes the next texture() call build a new one and keeps the
            // destructor from freeing this one twice.
            image->texture_ = nullptr;
            image->owner_ = nullptr;
        }
        if (image->scaled_ && image->scaledOwner_ == renderer) {
            SDL_DestroyTexture(image->scaled_);
            image->scaled_ = nullptr;
            image->scaledOwner_ = nullptr;
        }
    }
}

TTF_Font* openFont(const std::string& file, int pointSize)
{
    static bool ttfReady = false;
    if (!ttfReady) {
        if (TTF_Init() != 0) {
            if (firstComplaint("ttf-init"))
                log("Label: cannot start the font library: %s", TTF_GetError());
            return nullptr;
        }
        ttfReady = true;
    }
    // Clamped before the key is built, so sizes 0 and 1 share one entry.
    if (pointSize < 1)
        pointSize = 1;
    static std::map<std::pair<std::string, int>, TTF_Font*> fonts;
    const auto key = std::make_pair(file, pointSize);
    if (auto it = fonts.find(key); it != fonts.end())
        return it->second;
    const std::string path = Assets::resolve(file);
    TTF_Font* font = TTF_OpenFont(path.c_str(), pointSize);
    if (!font) {
        if (firstComplaint("font:" + file))
            log("Label: cannot open font %s: %s", path.c_str(), TTF_GetError());
        return nullptr;
    }
    // The font stays open in the cache and is shared by all callers, so a caller must not close
    // it.
    fonts.emplace(key, font);
    return font;
}

} // namespace engine
