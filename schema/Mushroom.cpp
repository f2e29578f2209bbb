// Mushroom: its tables, starting values and by-name accessors.
#include "schema/Mushroom.h"

using netsync::schema::Schema;

// A new Mushroom describes itself to the generic decoder here; the field values come from the
// defaults in the class.
Mushroom::Mushroom()
{
    // Both tables share the same keys: index 3 is named "isEat" here and typed "boolean" below. A
    // name must also match the string tested in the accessor of its type.
    fieldNames = {{0, "x"}, {1, "y"}, {2, "type"}, {3, "isEat"}};
    fieldTypes = {{0, "number"}, {1, "number"}, {2, "number"}, {3, "boolean"}};
}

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
