// State: its tables, maps, by-name accessors and the records it creates.
#include "schema/State.h"
#include "schema/Truncate.h"

#include <typeinfo>

using netsync::schema::MapSchema;
using netsync::schema::Schema;
using netsync::schema::truncateToInt;

// Each member has the type its field has on the wire.
static_assert(protocol::holdsField<decltype(State::countdownTime)>(protocol::kStateFields, "countdownTime"));
static_assert(protocol::holdsField<decltype(State::lionCatchCountdownTime)>(protocol::kStateFields,
                                                                            "lionCatchCountdownTime"));
static_assert(protocol::holdsField<decltype(State::gameOver)>(protocol::kStateFields, "gameOver"));
static_assert(protocol::holdsField<decltype(State::startGame)>(protocol::kStateFields, "startGame"));
static_assert(protocol::holdsField<decltype(State::isPrivate)>(protocol::kStateFields, "isPrivate"));
static_assert(protocol::holdsField<decltype(State::mapType)>(protocol::kStateFields, "mapType"));
static_assert(protocol::holdsField<decltype(State::startCountdown)>(protocol::kStateFields, "startCountdown"));

State::State()
    : ownPlayers_(std::make_unique<MapSchema<Player*>>()), ownMushrooms_(std::make_unique<MapSchema<Mushroom*>>())
{
    players = ownPlayers_.get();
    mushrooms = ownMushrooms_.get();
    setFields(protocol::kStateFields);
    static_assert(protocol::fieldType(protocol::kStateFields, "players") == "map" &&
                  protocol::fieldType(protocol::kStateFields, "mushrooms") == "map");
    childTypes.emplace(protocol::fieldIndex(protocol::kStateFields, "players"), std::type_index(typeid(Player)));
    childTypes.emplace(protocol::fieldIndex(protocol::kStateFields, "mushrooms"), std::type_index(typeid(Mushroom)));
}

float State::getNumber(std::string field)
{
    if (field == "countdownTime")
        return countdownTime;
    if (field == "lionCatchCountdownTime")
        return lionCatchCountdownTime;
    if (field == "mapType")
        return static_cast<float>(mapType);
    if (field == "startCountdown")
        return startCountdown;
    return Schema::getNumber(std::move(field));
}

bool State::getBoolean(std::string field)
{
    if (field == "gameOver")
        return gameOver;
    if (field == "startGame")
        return startGame;
    if (field == "isPrivate")
        return isPrivate;
    return Schema::getBoolean(std::move(field));
}

MapSchema<char*>* State::getMap(std::string field)
{
    if (field == "players")
        return players;
    if (field == "mushrooms")
        return mushrooms;
    return Schema::getMap(std::move(field));
}

void State::setNumber(std::string field, float value)
{
    if (field == "countdownTime")
        countdownTime = value;
    else if (field == "lionCatchCountdownTime")
        lionCatchCountdownTime = value;
    else if (field == "mapType")
        mapType = truncateToInt(value);
    else if (field == "startCountdown")
        startCountdown = value;
    else
        Schema::setNumber(std::move(field), value);
}

void State::setBoolean(std::string field, bool value)
{
    if (field == "gameOver")
        gameOver = value;
    else if (field == "startGame")
        startGame = value;
    else if (field == "isPrivate")
        isPrivate = value;
    else
        Schema::setBoolean(std::move(field), value);
}

void State::setMap(std::string field, MapSchema<char*>* value)
{
    // A map of other elements is not one of these: it is ignored.
    if (field == "players") {
        if (auto* map = netsync::schema::mapOf<Player*>(value))
            players = map;
    } else if (field == "mushrooms") {
        if (auto* map = netsync::schema::mapOf<Mushroom*>(value))
            mushrooms = map;
    } else {
        Schema::setMap(std::move(field), value);
    }
}

// make sets the release function that adoptRecord requires. A record built with plain new would be
// skipped there and stay with its maker.
Schema* State::createInstance(std::type_index type)
{
    if (type == std::type_index(typeid(Player)))
        return make<Player>();
    if (type == std::type_index(typeid(Road)))
        return make<Road>();
    if (type == std::type_index(typeid(Mushroom)))
        return make<Mushroom>();
    return nullptr;
}
