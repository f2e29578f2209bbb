// Player: its tables, starting values and by-name accessors.
#include "schema/Player.h"

// Each member has the type its field has on the wire.
static_assert(protocol::holdsField<decltype(Player::x)>(protocol::kPlayerFields, "x"));
static_assert(protocol::holdsField<decltype(Player::y)>(protocol::kPlayerFields, "y"));
static_assert(protocol::holdsField<decltype(Player::cha)>(protocol::kPlayerFields, "cha"));
static_assert(protocol::holdsField<decltype(Player::name)>(protocol::kPlayerFields, "name"));
static_assert(protocol::holdsField<decltype(Player::isLionHelper)>(protocol::kPlayerFields, "isLionHelper"));
static_assert(protocol::holdsField<decltype(Player::isWin)>(protocol::kPlayerFields, "isWin"));
static_assert(protocol::holdsField<decltype(Player::idx)>(protocol::kPlayerFields, "idx"));
static_assert(protocol::holdsField<decltype(Player::disconnect)>(protocol::kPlayerFields, "disconnect"));
static_assert(protocol::holdsField<decltype(Player::sessionId)>(protocol::kPlayerFields, "sessionId"));
static_assert(protocol::holdsField<decltype(Player::havePill)>(protocol::kPlayerFields, "havePill"));
static_assert(protocol::holdsField<decltype(Player::usingPill)>(protocol::kPlayerFields, "usingPill"));

Player::Player() { setFields(protocol::kPlayerFields); }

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
