// MatchSummary: how a finished match ended, read from the room state when it reports
// gameOver: why it ended and, for every player, the animal, the role at the end and
// the result.
//
// Why is told by the state alone, in the order the server decides it: no animal left
// uncaught (every player but the lion is a lion helper or has left): the lion caught
// everyone; else the lion has left: the lion left; else the clock ran out: the
// animals got away. The game scene writes the summary into lastMatchSummary() before
// it opens the game-over screen, which reads it. caughtBy() tells the game scene
// whether its own hunter made a catch. Main thread only.
#pragma once

#include <string>
#include <vector>

class Player;
class State;

enum class MatchEnd { AnimalsGotAway, LionCaughtEveryone, LionLeft };

struct MatchEntry {
    std::string name;
    int animal = 0; // cha: 1 bear, 2 deer, 3 fox, 4 lion, 5 rabbit
    int seat = 0;   // idx
    bool lion = false;
    bool helper = false;
    bool left = false;
    bool won = false;
    bool own = false;
};

struct MatchSummary {
    bool known = false; // false until a finished match has been read
    MatchEnd end = MatchEnd::AnimalsGotAway;
    std::vector<MatchEntry> players; // by seat
};

MatchSummary summariseMatch(const State& state, const std::string& ownSessionId);

// "The animals got away!", "The lion caught everyone!", "The lion left".
const char* matchEndText(MatchEnd end);
// "Lion", "Lion helper", "Animal", or "Left" for a player who left the match.
const char* roleText(const MatchEntry& entry);
// "Bear", "Deer", "Fox", "Lion", "Rabbit" ("" outside 1 to 5).
const char* animalName(int animal);

// Whether `hunter` caught `caught`, which has just turned lion helper: the state does
// not say who caught whom, so the hunter (the lion or a helper) nearest to it that
// stands within reach is taken to have done it.
bool caughtBy(const State* state, const Player* hunter, const Player* caught);

// The last finished match of this session.
MatchSummary& lastMatchSummary();
