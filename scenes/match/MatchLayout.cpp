#include "scenes/match/MatchLayout.h"

#include "scenes/kit/ConfigUtil.h"

#include <algorithm>

namespace {

constexpr float kDesignWidth = 1440;
constexpr float kDesignHeight = 2272;
// Side margins this wide hold the controls and the bar (a column of icons).
constexpr float kSideMargin = 420;
// Top and bottom margins this high hold the clock row and the bar row.
constexpr float kEndMargin = 260;

} // namespace

engine::Vec2 MatchLayout::barIcon(int idx) const { return barFirst_ + barStep_ * static_cast<float>(idx); }

MatchLayout MatchLayout::current()
{
    const float cx = ConfigUtil::centerX;
    const engine::Vec2 o = ConfigUtil::origin;
    const engine::Size v = ConfigUtil::visibleSize;
    const float side = -o.x, below = -o.y, above = o.y + v.height - kDesignHeight;

    MatchLayout l;
    // On the field's own edges: clock and settings at its top, pill and bar at its foot.
    l.settings = {cx - 440, 2025};
    l.clock = {cx - 200, 2025};
    l.pill = {cx - 400, 640};
    l.barFirst_ = {cx + 400, 450};
    l.barStep_ = {-170, 0};
    if (side >= kSideMargin) {
        const float left = o.x + side / 2;           // middle of the left margin
        const float right = kDesignWidth + side / 2; // middle of the right margin
        const float top = o.y + v.height;
        l.settings = {left - 180, top - 140};
        l.clock = {left + 90, top - 140};
        l.pill = {left, o.y + 260};
        l.barFirst_ = {right, top - 200};
        l.barStep_ = {0, -std::min(400.0f, (v.height - 300) / 5)};
        l.nameWidth = std::min(side - 60, 600.0f);
    } else if (above >= kEndMargin && below >= kEndMargin) {
        l.settings.y = l.clock.y = kDesignHeight + above / 2;
        l.barFirst_.y = o.y + below / 2 + 50;
    }
    return l;
}
