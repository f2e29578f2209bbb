/*
 * Makes a surface in memory and a software renderer that draws into it. A failed step is logged
 * and leaves renderer_ null, which createHeadless turns into a null result.
 */
#include "engine/backends/HeadlessView.h"

#include "engine/core/Log.h"
#include "engine/ui/Image.h"

#include <SDL.h>

#include <cstdio>

namespace engine {

HeadlessView::HeadlessView(const std::string& title, int width, int height) : View(title, width, height)
{
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface_) {
        log("HeadlessView: cannot make a %dx%d surface: %s", width_, height_, SDL_GetError());
        return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_)
        log("HeadlessView: cannot make the software renderer: %s", SDL_GetError());
}

HeadlessView::~HeadlessView()
{
    // The renderer draws into surface_, so it is destroyed before the surface. Image is told even
    // earlier, because destroying a renderer also frees its textures.
    if (renderer_) {
        Image::forgetRenderer(renderer_);
        SDL_DestroyRenderer(renderer_);
    }
    if (surface_)
        SDL_FreeSurface(surface_);
}

void HeadlessView::showMessageBox(const std::string&, const std::string& text)
{
    std::printf("MESSAGE BOX: %s\n", text.c_str());
    // Flushed at once so that a program reading the output through a pipe sees the line without
    // delay.
    std::fflush(stdout);
}

View* View::createHeadless(const std::string& title, int width, int height)
{
    auto* view = new HeadlessView(title, width, height);
    if (!view->ok()) {
        delete view;
        return nullptr;
    }
    view->autorelease();
    return view;
}

} // namespace engine
