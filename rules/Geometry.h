// Geometry of the play field: points, steering directions and rectangles in design
// units (the 1440 x 2272 design space, y upward).
//
// Plain values shared by the rules, the server and the client. Any thread.
#pragma once

#include <cmath>

namespace rules {

struct Vec2 {
    float x = 0;
    float y = 0;
};

// A steering or heading direction: each component -1, 0 or 1.
struct Dir {
    int x = 0;
    int y = 0;
    bool none() const { return x == 0 && y == 0; }
    bool operator==(const Dir&) const = default;
};

struct Rect {
    float x1, y1, x2, y2;
};

inline float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace rules
