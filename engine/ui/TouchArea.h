// TouchArea: the part of a control a finger can hit.
//
// A control's own rectangle, grown about its centre so that on the screen it is at
// least kMinTouchPixels wide and high, whatever the screen's scale: a button drawn
// small on a small or landscape screen still takes a fingertip. Used by the buttons,
// text fields and menu items when they test a touch, and by the layout check. Main
// thread only (reads the Director's view).
#pragma once

#include "engine/ui/Types.h"

namespace engine {

class Node;

inline constexpr float kMinTouchPixels = 44;

// `area` in `node`'s own coordinates, grown as above.
Rect touchArea(const Node& node, const Rect& area);

// Pixels on the screen per unit of `node`'s own coordinates, along x and y.
Vec2 pixelsPerUnit(const Node& node);

} // namespace engine
