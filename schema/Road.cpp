// Road: its tables, starting values and by-name accessors.
#include "schema/Road.h"

using netsync::schema::Schema;

Road::Road()
{
    // These names are the link between an index and the branches below: index 2 leads to "x2",
    // which setNumber stores in x2.
    fieldNames = {{0, "x1"}, {1, "y1"}, {2, "x2"}, {3, "y2"}};
    fieldTypes = {{0, "number"}, {1, "number"}, {2, "number"}, {3, "number"}};
}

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
