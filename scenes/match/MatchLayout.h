// MatchLayout: where the game scene's controls and player bar stand on the screen at
// hand. The field (the design area) always shows whole; on a screen with wide side
// margins (landscape) the clock, the settings and pill buttons go into the left
// margin and the player bar becomes a column in the right one; on a tall screen with
// room above and below the field, the clock and settings go above it and the bar
// below it; otherwise they stand on the field's own edges.
//
// Reads ConfigUtil's visible area. Main thread only.
#pragma once

#include "engine/ui/Types.h"

struct MatchLayout {
    engine::Vec2 settings;
    engine::Vec2 clock;
    engine::Vec2 pill;
    // The bar entry of seat `idx`: its icon, and its name under it.
    engine::Vec2 barIcon(int idx) const;
    engine::Vec2 barName(int idx) const { return barIcon(idx) + engine::Vec2(0, -nameBelow); }
    // How wide a bar entry's name may be.
    float nameWidth = 160;

    // The layout for the current visible area.
    static MatchLayout current();

private:
    engine::Vec2 barFirst_;
    engine::Vec2 barStep_;
    float nameBelow = 100;
};
