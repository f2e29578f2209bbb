#include "engine/ui/View.h"

#include "engine/core/Log.h"
#include "engine/ui/Application.h"
#include "engine/ui/Redraw.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <set>

namespace engine {

namespace {
// One process-wide set, built on first use, so it can be filled in before any view exists.
SurfaceAttributes& surfaceAttributes()
{
    static SurfaceAttributes attributes;
    return attributes;
}
} // namespace

void View::setSurfaceAttributes(const SurfaceAttributes& attributes) { surfaceAttributes() = attributes; }
SurfaceAttributes View::getSurfaceAttributes() { return surfaceAttributes(); }

View* View::create(const std::string& title)
{
    const RunOptions& o = Application::runOptions();
    if (!o.headless) {
        if (View* window = createWindow(title, o.width, o.height, o.fitToDisplay))
            return window;
        log("View: no window could be opened; drawing headless instead");
    }
    return createHeadless(title, o.width, o.height);
}

// The design size starts equal to the frame, which matches the initial scales of 1. Sizes are
// raised to at least 1 so that no scale becomes zero and the divisions by it stay valid.
View::View(const std::string& title, int width, int height)
    : title_(title), width_(std::max(1, width)), height_(std::max(1, height)), design_(float(width_), float(height_))
{
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy)
{
    // A zero size would be a divisor in updateScale(), so the call is dropped and the previous
    // design stays in force.
    if (width <= 0 || height <= 0) {
        log("View: design resolution %f x %f ignored", double(width), double(height));
        return;
    }
    design_ = Size(width, height);
    policy_ = policy;
    updateScale();
    requestRedraw();
}

void View::resizeFrame(int width, int height)
{
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    updateScale();
    requestRedraw();
}

void View::updateScale()
{
    const float sx = float(width_) / design_.width;
    const float sy = float(height_) / design_.height;
    switch (policy_) {
    case ResolutionPolicy::Cover:
        scale_ = scaleX_ = scaleY_ = std::max(sx, sy);
        break;
    case ResolutionPolicy::ShowAll:
    case ResolutionPolicy::Contain:
        scale_ = scaleX_ = scaleY_ = std::min(sx, sy);
        break;
    case ResolutionPolicy::ExactFit:
        scaleX_ = sx;
        scaleY_ = sy;
        scale_ = sx;
        break;
    }
}

Size View::getVisibleSize() const
{
    if (policy_ == ResolutionPolicy::Cover || policy_ == ResolutionPolicy::Contain)
        return Size(float(width_) / scaleX_, float(height_) / scaleY_);
    return design_;
}

Vec2 View::getVisibleOrigin() const
{
    const Size v = getVisibleSize();
    // Under Cover the origin is half of what is cut off: (1440 - 1278) / 2 = 81. Under the other
    // policies it is (0, 0).
    return Vec2((design_.width - v.width) / 2, (design_.height - v.height) / 2);
}

// The design centre maps to the pixel centre under every policy.
Vec2 View::designToPixel(const Vec2& d) const
{
    // The minus on y flips the axis, as design y grows upward and pixel y downward.
    // pixelToDesign() is the exact inverse, so change both together.
    return Vec2(float(width_) / 2 + (d.x - design_.width / 2) * scaleX_,
                float(height_) / 2 - (d.y - design_.height / 2) * scaleY_);
}

Vec2 View::pixelToDesign(float px, float py) const
{
    return Vec2(design_.width / 2 + (px - float(width_) / 2) / scaleX_,
                design_.height / 2 - (py - float(height_) / 2) / scaleY_);
}

void View::setVSync(bool enabled)
{
    // Shared by all views, so the line is logged once per process, whatever value later calls
    // pass.
    static std::set<std::string> told;
    if (told.insert("vsync").second)
        log("View: vsync %s is not supported by this backend", enabled ? "on" : "off");
}

std::vector<std::uint8_t> View::readPixels() const
{
    std::vector<std::uint8_t> pixels(std::size_t(width_) * std::size_t(height_) * 4);
    if (!renderer_ ||
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), width_ * 4) != 0) {
        log("View: cannot read pixels: %s", SDL_GetError());
        std::fill(pixels.begin(), pixels.end(), 0);
    }
    return pixels;
}

Color4B View::readPixel(int x, int y) const
{
    if (!renderer_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return Color4B(0, 0, 0, 0);
    std::uint8_t p[4] = {0, 0, 0, 0};
    SDL_Rect r{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_RGBA32, p, 4) != 0)
        return Color4B(0, 0, 0, 0);
    return Color4B(p[0], p[1], p[2], p[3]);
}

bool View::saveScreenshot(const std::string& pngFile) const
{
    std::vector<std::uint8_t> pixels = readPixels();
    // The surface uses the memory of pixels without copying it. The alpha bytes set below
    // therefore reach the PNG, and pixels must outlive the surface.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        log("View: cannot make the screenshot: %s", SDL_GetError());
        return false;
    }
    // Screenshots are opaque, whatever the surface kept in its alpha channel.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    const bool ok = IMG_SavePNG(surface, pngFile.c_str()) == 0;
    if (!ok)
        log("View: cannot write %s: %s", pngFile.c_str(), IMG_GetError());
    SDL_FreeSurface(surface);
    return ok;
}

} // namespace engine
