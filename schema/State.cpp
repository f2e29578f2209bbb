// State: its tables, maps, by-name accessors and the records it creates.
#include "schema/State.h"
#include "schema/Truncate.h"

#include <typeinfo>

using netsync::schema::MapSchema;
using netsync::schema::Schema;
using netsync::schema::truncateToInt;

State::State()
    : ownPlayers_(std::make_unique<MapSchema<Player*>>()), ownMushrooms_(std::make_unique<MapSchema<Mushroom*>>())
{
    players = ownPlayers_.get();
    mushrooms = ownMushrooms_.get();
    fieldNames = {{0, "players"},  {1, "mushrooms"}, {2, "countdownTime"}, {3, "lionCatchCountdownTime"},
                  {4, "gameOver"}, {5, "startGame"}, {6, "isPrivate"},     {7, "mapType"},
                  {8, "startCountdown"}};
    fieldTypes = {{0, "map"},     {1, "map"},     {2, "number"},  {3, "number"},
                  {4, "boolean"}, {5, "boolean"}, {6, "boolean"}, {7, "number"},
                  {8, "number"}};
    childTypes.emplace(0, std::type_index(typeid(Player)));
    childTypes.emplace(1, std::type_index(typeid(Mushroom)));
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
