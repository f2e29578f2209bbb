// Player: its tables, starting values and by-name accessors.
#include "schema/Player.h"

using netsync::schema::Schema;

Player::Player()
{
    // A message names a field by its key here, so renumbering one changes the format. Index 4
    // gives "isLionHelper", its type entry "boolean" sends the value to setBoolean, and that
    // method compares the same name, so these places change together.
    fieldNames = {{0, "x"},         {1, "y"},          {2, "cha"},      {3, "name"},
                  {4, "isLionHelper"}, {5, "isWin"},    {6, "idx"},      {7, "disconnect"},
                  {8, "sessionId"}, {9, "havePill"},   {10, "usingPill"}};
    fieldTypes = {{0, "number"},  {1, "number"},  {2, "number"},  {3, "string"},
                  {4, "boolean"}, {5, "boolean"}, {6, "number"},  {7, "boolean"},
                  {8, "string"},  {9, "boolean"}, {10, "boolean"}};
}

std::string Player::getString(std::string field)
{
    if (field == "name")
        return name;
    if (field == "sessionId")
        return sessionId;
    // The base returns an empty string, so a caller can't tell an unknown name, or a number field
    // such as "x", from a text that is empty.
    return Schema::getString(std::move(field));
}

float Player::getNumber(std::string field)
{
    if (field == "x")
        return x;
    if (field == "y")
        return y;
    if (field == "cha")
        return cha;
    if (field == "idx")
        return idx;
    return Schema::getNumber(std::move(field));
}

bool Player::getBoolean(std::string field)
{
    if (field == "isLionHelper")
        return isLionHelper;
    if (field == "isWin")
        return isWin;
    if (field == "disconnect")
        return disconnect;
    if (field == "havePill")
        return havePill;
    if (field == "usingPill")
        return usingPill;
    return Schema::getBoolean(std::move(field));
}

// The value arrives as this method's own copy, so it can be moved into the field.
void Player::setString(std::string field, std::string value)
{
    if (field == "name")
        name = std::move(value);
    else if (field == "sessionId")
        sessionId = std::move(value);
    else
        Schema::setString(std::move(field), std::move(value));
}

// The numbers are stored as the floats they arrive as, idx included; a reader that needs an
// integer must convert it.
void Player::setNumber(std::string field, float value)
{
    if (field == "x")
        x = value;
    else if (field == "y")
        y = value;
    else if (field == "cha")
        cha = value;
    else if (field == "idx")
        idx = value;
    else
        Schema::setNumber(std::move(field), value);
}

// A name of another type, such as "x", matches no branch and ends in the base setter, which
// changes nothing.
void Player::setBoolean(std::string field, bool value)
{
    if (field == "isLionHelper")
        isLionHelper = value;
    else if (field == "isWin")
        isWin = value;
    else if (field == "disconnect")
        disconnect = value;
    else if (field == "havePill")
        havePill = value;
    else if (field == "usingPill")
        usingPill = value;
    else
        Schema::setBoolean(std::move(field), value);
}
