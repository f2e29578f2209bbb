#include "engine/ui/TouchArea.h"

#include "engine/ui/Director.h"
#include "engine/ui/Node.h"
#include "engine/ui/View.h"

#include <algorithm>
#include <cmath>

namespace engine {

Vec2 pixelsPerUnit(const Node& node)
{
    const Vec2 o = node.convertToWorldSpace(Vec2(0, 0));
    const Vec2 x = node.convertToWorldSpace(Vec2(1, 0));
    const Vec2 y = node.convertToWorldSpace(Vec2(0, 1));
    const View* view = Director::getInstance()->getOpenGLView();
    const float scale = view ? view->getScale() : 1.0f;
    return Vec2(std::hypot(x.x - o.x, x.y - o.y) * scale, std::hypot(y.x - o.x, y.y - o.y) * scale);
}

Rect touchArea(const Node& node, const Rect& area)
{
    const Vec2 ppu = pixelsPerUnit(node);
    if (ppu.x <= 0 || ppu.y <= 0)
        return area;
    const float w = std::max(area.size.width, kMinTouchPixels / ppu.x);
    const float h = std::max(area.size.height, kMinTouchPixels / ppu.y);
    const float cx = area.origin.x + area.size.width / 2, cy = area.origin.y + area.size.height / 2;
    return Rect(cx - w / 2, cy - h / 2, w, h);
}

} // namespace engine
