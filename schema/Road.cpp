// Road: its tables, starting values and by-name accessors.
#include "schema/Road.h"

// Each member has the type its field has on the wire.
static_assert(protocol::holdsField<decltype(Road::x1)>(protocol::kRoadFields, "x1"));
static_assert(protocol::holdsField<decltype(Road::y1)>(protocol::kRoadFields, "y1"));
static_assert(protocol::holdsField<decltype(Road::x2)>(protocol::kRoadFields, "x2"));
static_assert(protocol::holdsField<decltype(Road::y2)>(protocol::kRoadFields, "y2"));

Road::Road() { setFields(protocol::kRoadFields); }

float Road::getNumber(std::string field)
{
    if (field == "x1")
        return x1;
    if (field == "y1")
        return y1;
    if (field == "x2")
        return x2;
    if (field == "y2")
        return y2;
    return Schema::getNumber(std::move(field));
}

// The base setter takes the remaining names and ignores them, so a call with an unknown name
// leaves the four coordinates as they were.
void Road::setNumber(std::string field, float value)
{
    if (field == "x1")
        x1 = value;
    else if (field == "y1")
        y1 = value;
    else if (field == "x2")
        x2 = value;
    else if (field == "y2")
        y2 = value;
    else
        Schema::setNumber(std::move(field), value);
}
