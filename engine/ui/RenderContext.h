// RenderContext: what a node's draw() gets: the view's renderer and the design-to-pixel
// mapping, plus a draw-call counter for the statistics overlay.
//
// Made by the Director for each frame it draws. Main thread only.
#pragma once

#include "engine/ui/Node.h"
#include "engine/ui/Types.h"

namespace engine {

class Image;
class View;

class RenderContext {
public:
    explicit RenderContext(View& view) : view_(view) {}
    // Draws an image filling the local rectangle (0,0)-(w,h) under the world transform.
    void drawImage(Image& image, const Transform2D& world, float w, float h, std::uint8_t opacity, const Color3B& tint);
    // Fills a local rectangle under the world transform.
    void fillRect(const Transform2D& world, const Rect& local, const Color4B& color);
    // Fills the whole surface.
    void fillScreen(const Color4B& color);
    // Limits drawing to a local rectangle under the world transform until clearClip().
    void clipTo(const Transform2D& world, const Rect& local);
    void clearClip();
    unsigned drawCalls() const { return drawCalls_; }
    View& view() const { return view_; }
    // An extra transform applied in front of every world transform (transitions).
    void setPrefix(const Transform2D& prefix) { prefix_ = prefix; }
    const Transform2D& prefix() const { return prefix_; }

private:
    View& view_;
    Transform2D prefix_;
    unsigned drawCalls_ = 0;
};

} // namespace engine
