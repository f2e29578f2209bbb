// Steering: picks the direction a bot steers its animal in, from where everyone is.
//
// Prey flee: the direction whose look-ahead point is farthest from the nearest
// hunter, kept inside the play field and away from its walls. Hunters (the lion and
// its helpers) chase: the direction whose look-ahead point is nearest to the nearest
// prey. Four directions on the maze (the server follows the roads and turns at the
// next junction), eight on the open maps. Directions the caller found blocked are
// avoided while any other is usable; the current direction is kept unless another is
// clearly better, so the animal does not dither.
//
// Used by UiBot once per steering step. Pure; no thread affinity.
#pragma once

#include <vector>

namespace burrow::bot {

struct Point {
    float x = 0;
    float y = 0;
};

// Each component -1, 0 or 1; (0, 0) is no direction.
struct Heading {
    int x = 0;
    int y = 0;
    bool none() const { return x == 0 && y == 0; }
    bool operator==(const Heading&) const = default;
};

struct Field {
    // Where animals' centres can be on every map.
    float minX = 140, minY = 620, maxX = 1300, maxY = 1840;
};

struct SteeringInput {
    Point self;
    bool hunter = false;        // lion or lion helper
    bool diagonal = false;      // eight directions (open maps)
    std::vector<Point> hunters; // the others who catch (not self)
    std::vector<Point> prey;    // the others who can be caught (not self)
    std::vector<Heading> blocked;
    Heading current;
    Field field;
};

Heading chooseHeading(const SteeringInput& in);

} // namespace burrow::bot
