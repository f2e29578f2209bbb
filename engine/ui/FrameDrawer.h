// FrameDrawer: draws one frame for the Director: the running scene (or the transition
// between two), the overlays and the modal nodes over it, and, when asked, the
// statistics overlay (frames per second and draw calls of the last frame). It also
// counts the frames per second over one-second windows of wall time.
//
// Owned by the Director. Main thread only.
#pragma once

#include "engine/ui/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Label;
class Node;
class RenderContext;
class Scene;
class View;

class FrameDrawer {
public:
    FrameDrawer();
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    // One more frame ran (drawn or not).
    void countFrame();
    // Draws the stage on `view`; presents it when `present`.
    void draw(View& view, Scene* running, const std::vector<Node*>& overlays, const std::vector<Node*>& modals,
              bool stats, bool present);
    unsigned drawCalls() const { return lastDrawCalls_; }
    float frameRate() const { return fps_; }
    // Lets go of the statistics overlay's label.
    void releaseStats();

private:
    void drawStats(RenderContext& context, const Vec2& origin);

    unsigned lastDrawCalls_ = 0;
    float fps_ = 0;
    double fpsWindowStart_ = 0;
    std::uint64_t fpsWindowFrames_ = 0;
    std::string statsText_;
    Label* statsLabel_ = nullptr;
};

} // namespace engine
