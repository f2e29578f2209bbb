// Mushroom: its tables, starting values and by-name accessors.
#include "schema/Mushroom.h"

// Each member has the type its field has on the wire.
static_assert(protocol::holdsField<decltype(Mushroom::x)>(protocol::kMushroomFields, "x"));
static_assert(protocol::holdsField<decltype(Mushroom::y)>(protocol::kMushroomFields, "y"));
static_assert(protocol::holdsField<decltype(Mushroom::type)>(protocol::kMushroomFields, "type"));
static_assert(protocol::holdsField<decltype(Mushroom::isEat)>(protocol::kMushroomFields, "isEat"));

Mushroom::Mushroom() { setFields(protocol::kMushroomFields); }

float Mushroom::getNumber(std::string field)
{
    if (field == "x")
        return x;
    if (field == "y")
        return y;
    if (field == "type")
        return type;
    return Schema::getNumber(std::move(field));
}

bool Mushroom::getBoolean(std::string field)
{
    if (field == "isEat")
        return isEat;
    return Schema::getBoolean(std::move(field));
}

// A name not listed here falls through to the base setter, which drops the value silently.
void Mushroom::setNumber(std::string field, float value)
{
    if (field == "x")
        x = value;
    else if (field == "y")
        y = value;
    else if (field == "type")
        type = value;
    else
        Schema::setNumber(std::move(field), value);
}

void Mushroom::setBoolean(std::string field, bool value)
{
    if (field == "isEat")
        isEat = value;
    else
        Schema::setBoolean(std::move(field), value);
}
