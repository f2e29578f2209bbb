/*
 * Each drawing call maps its local rectangle through the prefix and then the world transform to
 * surface pixels, and gives up before touching SDL if nothing of it would show. fillScreen and
 * clearClip need no mapping and go straight to the renderer. The draw-call counter rises only when
 * something was handed to SDL, so culled or fully transparent items don't count. A clip set here
 * lives in the SDL renderer, not in this object, and stays in force until it is replaced or
 * cleared.
 */
#include "engine/ui/RenderContext.h"

#include "engine/ui/Image.h"
#include "engine/ui/View.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Pixel rectangle of a local rectangle under a transform; flags tell mirrored axes.
bool pixelRect(const View& view, const Transform2D& t, const Rect& local, SDL_FRect& out, bool& flipX, bool& flipY)
{
    // Two opposite corners describe the result only while the transform keeps the sides parallel
    // to the axes, as moving, scaling and mirroring do.
    const Vec2 a = view.designToPixel(t.apply(local.origin));
    const Vec2 b = view.designToPixel(t.apply(Vec2(local.getMaxX(), local.getMaxY())));
    // Unmirrored, a is the lower left corner and b the upper right: a = (10, 200), b = (110, 150)
    // gives the box 10, 150, 100 x 50 with no flips. With the two x values swapped the box is the
    // same and only flipX is set.
    flipX = b.x < a.x;
    flipY = b.y > a.y; // pixel y grows downward, design y upward
    out.x = std::min(a.x, b.x);
    out.y = std::min(a.y, b.y);
    out.w = std::fabs(b.x - a.x);
    out.h = std::fabs(b.y - a.y);
    // A picture turned edge-on has no width, so there is nothing to draw.
    if (out.w <= 0 || out.h <= 0)
        return false;
    // Cull what lies entirely off the surface.
    return out.x < view.pixelWidth() && out.y < view.pixelHeight() && out.x + out.w > 0 && out.y + out.h > 0;
}
} // namespace

void RenderContext::drawImage(Image& image, const Transform2D& world, float w, float h, std::uint8_t opacity,
                              const Color3B& tint)
{
    if (opacity == 0)
        return;
    SDL_Renderer* r = view_.renderer();
    SDL_FRect dst;
    bool flipX = false, flipY = false;
    if (!pixelRect(view_, prefix_.then(world), Rect(0, 0, w, h), dst, flipX, flipY))
        return;
    SDL_Texture* tex = nullptr;
    if (view_.isSoftwareRendering()) {
        // The CPU stretches slowly: draw a copy made at the on-screen size, unless the
        // picture is being squeezed out of its shape (the flip transition).
        const int pw = int(std::lround(dst.w)), ph = int(std::lround(dst.h));
        // Compares the horizontal and vertical scale. A 100x50 image shown at 200x100 has 2 and 2
        // and gets a scaled copy; squeezed to 20x50 it has 0.2 and 1 and is stretched directly,
        // which spares a new copy for every step of the squeeze.
        const bool sameShape = image.width() > 0 && image.height() > 0 &&
                               std::fabs(dst.w / float(image.width()) - dst.h / float(image.height())) < 0.01f;
        if (pw > 0 && ph > 0 && sameShape && (pw != image.width() || ph != image.height())) {
            tex = image.scaledTexture(r, pw, ph);
            // The target takes the copy's whole-pixel size, otherwise SDL would stretch the copy
            // once more by a fraction of a pixel.
            dst.w = float(pw);
            dst.h = float(ph);
        }
    }
    // Also reached in software rendering when the size already matches, the shape differs or no
    // scaled copy came back.
    if (!tex)
        tex = image.texture(r);
    if (!tex)
        return;
    // Opaque pictures at full opacity are copied, not blended.
    SDL_SetTextureBlendMode(tex, image.isOpaque() && opacity == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // SDL keeps blend mode, tint and alpha on the texture itself, so all three are set for every
    // draw; skipping one would let the previous draw's value show through.
    SDL_SetTextureColorMod(tex, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(tex, opacity);
    const int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
    if (flip)
        SDL_RenderCopyExF(r, tex, nullptr, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    else
        SDL_RenderCopyF(r, tex, nullptr, &dst);
    ++drawCalls_;
}

void RenderContext::fillRect(const Transform2D& world, const Rect& local, const Color4B& color)
{
    if (color.a == 0)
        return;
    SDL_FRect dst;
    bool fx = false, fy = false;
    if (!pixelRect(view_, prefix_.then(world), local, dst, fx, fy))
        return;
    SDL_Renderer* r = view_.renderer();
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(r, &dst);
    ++drawCalls_;
}

// SDL holds a single clip rectangle: a second call replaces the first and does not intersect with
// it.
void RenderContext::clipTo(const Transform2D& world, const Rect& local)
{
    SDL_FRect r;
    bool fx = false, fy = false;
    if (!pixelRect(view_, prefix_.then(world), local, r, fx, fy))
        r = SDL_FRect{0, 0, 0, 0};
    // Origin rounds down and size rounds up, so a visible sliver 0.3 pixels wide still gets a clip
    // 1 pixel wide. Only a culled rectangle arrives at the branch below.
    const SDL_Rect clip{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.w)), int(std::ceil(r.h))};
    if (clip.w <= 0 || clip.h <= 0) {
        const SDL_Rect none{0, 0, 1, 1}; // an empty clip would mean "no clip" to SDL
        SDL_RenderSetClipRect(view_.renderer(), &none);
        return;
    }
    SDL_RenderSetClipRect(view_.renderer(), &clip);
}

void RenderContext::clearClip() { SDL_RenderSetClipRect(view_.renderer(), nullptr); }

void RenderContext::fillScreen(const Color4B& color)
{
    SDL_Renderer* r = view_.renderer();
    SDL_SetRenderDrawBlendMode(r, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, color.r, color.g, color.b, color.a);
    // An opaque colour can overwrite the target, while a translucent one has to blend with it.
    // SDL_RenderClear ignores the clip rectangle; the blended fill stays inside it.
    if (color.a == 255)
        SDL_RenderClear(r);
    else
        SDL_RenderFillRect(r, nullptr);
    ++drawCalls_;
}

} // namespace engine
