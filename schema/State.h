// State: the root of a room's state tree, with the room-wide values and the maps
// of players and mushrooms. Created with its room's serializer, written by the
// decoder, read by the scenes as public fields. Main thread only.
//
// Ownership: the State owns the two maps it creates and, through its base, every
// Player and Mushroom the decoder creates for it; destroying the State releases
// them all. A map stored with setMap stays its owner's.
#pragma once

#include "schema/Mushroom.h"
#include "schema/Player.h"
#include "schema/Road.h"
#include "schema/Schema.h"

#include <memory>
#include <string>
#include <typeindex>

class State final : public netsync::schema::Schema {
public:
    netsync::schema::MapSchema<Player*>* players;
    netsync::schema::MapSchema<Mushroom*>* mushrooms;
    float countdownTime = 0;
    float lionCatchCountdownTime = 0;
    bool gameOver = false;
    bool startGame = false;
    bool isPrivate = false;
    int mapType = 0;
    // Whole seconds until a public waiting room starts its match by itself; 0 when
    // no such countdown runs.
    float startCountdown = 0;

    State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    float getNumber(std::string field) override;
    bool getBoolean(std::string field) override;
    netsync::schema::MapSchema<char*>* getMap(std::string field) override;
    // mapType stores the value truncated toward zero (saturated to the int range,
    // NaN as 0).
    void setNumber(std::string field, float value) override;
    void setBoolean(std::string field, bool value) override;
    void setMap(std::string field, netsync::schema::MapSchema<char*>* value) override;

    // A new Player, Road or Mushroom for those types; null for any other.
    netsync::schema::Schema* createInstance(std::type_index type) override;

private:
    std::unique_ptr<netsync::schema::MapSchema<Player*>> ownPlayers_;
    std::unique_ptr<netsync::schema::MapSchema<Mushroom*>> ownMushrooms_;
};
