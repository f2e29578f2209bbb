// PlayerLayer: the match scene's animals on the field.
//
// One sprite per player in the match, drawn at display rate between the positions the
// server reports (a MotionSmoother each); the own animal moves the moment the player
// steers (OwnMotion: predicted with the server's rules, corrected by its
// acknowledgements) and carries the "YOU" tag. Part of HelloWorld: the scene derives
// from it, adds the sprites to itself and calls in from its room listeners and its
// frame tick. Main thread only.
#pragma once

#include "scenes/match/MotionSmoother.h"
#include "scenes/match/OwnMotion.h"

#include <map>
#include <string>
#include <vector>

class AnimalSprite;
class Player;
template <class T>
class Room;
class State;

namespace engine {
class Node;
}

class PlayerLayer {
public:
    AnimalSprite* ownAnimal = nullptr;
    Player* ownPlayer = nullptr;
    std::vector<AnimalSprite*> animalSprites; // one reference each
    // The animals are drawn at display rate between the reported positions (the
    // records and the "Moving X:"/"Moving Y:" lines follow the reports as they come).
    std::map<AnimalSprite*, motion::MotionSmoother> smoothers;
    // The own animal moves the moment the player steers.
    OwnMotion ownMotion;
    // The scene's frame clock, seconds since it was created.
    double frameClock = 0;
    // The "YOU" tag on the own animal.
    engine::Node* ownTag = nullptr;

protected:
    PlayerLayer() = default;
    ~PlayerLayer();
    PlayerLayer(const PlayerLayer&) = delete;
    PlayerLayer& operator=(const PlayerLayer&) = delete;

    // The animal of `player`, added to `stage` where its record stands and with its
    // current look (a rejoin mid-match draws what the match is at); a non-empty key
    // also registers it in `players`. Its reports are drawn on the map of `state` (a
    // late one goes on along the road). Null when its picture cannot be made.
    AnimalSprite* addAnimal(engine::Node* stage, Player& player, const std::string& key, const State* state);
    // `sprite` (may be null) is the own player's animal: its motion starts predicted
    // and it gets the "YOU" tag.
    void setOwnAnimal(AnimalSprite* sprite, Player& player, Room<State>* room, const State* state);
    // Draws every animal where it stands at the frame clock.
    void drawPlayers(State* state);
    // A new reported position of `player`, whose animal is `sprite`: shown now.
    void onPositionReport(Player& player, AnimalSprite* sprite, State* state);
    // A patch has been applied: the animals it did not move stood still in that tick.
    void onPatch();
    // The player of `sprite` left the match: the own animal no longer steers.
    void onAnimalLeft(AnimalSprite* sprite);
    // Takes the animal registered under `key` off the stage.
    void removeAnimal(const std::string& key);
    // Takes every animal off the stage and forgets the own player.
    void dropAnimals();
};
