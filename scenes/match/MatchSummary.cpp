#include "scenes/match/MatchSummary.h"
#include "protocol/GameValues.h"

#include "schema/State.h"
#include "schema/Truncate.h"

#include <algorithm>
#include <cmath>

MatchSummary summariseMatch(const State& state, const std::string& ownSessionId)
{
    MatchSummary s;
    s.known = true;
    if (!state.players)
        return s;
    bool uncaughtLeft = false, lionLeft = false;
    for (const auto& [key, p] : state.players->items) {
        if (!p || p->cha == 0)
            continue;
        MatchEntry e;
        e.name = p->name;
        e.animal = netsync::schema::truncateToInt(p->cha);
        e.seat = netsync::schema::truncateToInt(p->idx);
        e.lion = e.animal == protocol::kLionCharacter;
        e.helper = !e.lion && p->isLionHelper;
        e.left = p->disconnect;
        e.won = p->isWin;
        e.own = !ownSessionId.empty() && p->sessionId == ownSessionId;
        if (!e.lion && !e.helper && !e.left)
            uncaughtLeft = true;
        if (e.lion && e.left)
            lionLeft = true;
        s.players.push_back(std::move(e));
    }
    std::stable_sort(s.players.begin(), s.players.end(),
                     [](const MatchEntry& a, const MatchEntry& b) { return a.seat < b.seat; });
    s.end = !uncaughtLeft ? MatchEnd::LionCaughtEveryone : lionLeft ? MatchEnd::LionLeft : MatchEnd::AnimalsGotAway;
    return s;
}

const char* matchEndText(MatchEnd end)
{
    switch (end) {
    case MatchEnd::LionCaughtEveryone:
        return "The lion caught everyone!";
    case MatchEnd::LionLeft:
        return "The lion left";
    case MatchEnd::AnimalsGotAway:
        break;
    }
    return "The animals got away!";
}

const char* roleText(const MatchEntry& e)
{
    if (e.left)
        return "Left";
    if (e.lion)
        return "Lion";
    return e.helper ? "Lion helper" : "Animal";
}

const char* animalName(int animal)
{
    static const char* kNames[] = {"", "Bear", "Deer", "Fox", "Lion", "Rabbit"};
    return animal >= 1 && animal <= 5 ? kNames[animal] : "";
}

MatchSummary& lastMatchSummary()
{
    // Created on the first call and shared by reference, so a write through it is seen by later
    // callers.
    static MatchSummary summary;
    return summary;
}

namespace {

// The server's catch distance plus the way both moved since the last patch.
constexpr float kCatchReach = 160;

bool isHunter(const Player* p)
{
    return p && !p->disconnect &&
           (netsync::schema::truncateToInt(p->cha) == protocol::kLionCharacter || p->isLionHelper);
}

} // namespace

bool caughtBy(const State* state, const Player* hunter, const Player* caught)
{
    if (!state || !state->players || !caught || caught == hunter || !isHunter(hunter))
        return false;
    auto distance = [caught](const Player* p) { return std::hypot(p->x - caught->x, p->y - caught->y); };
    const float own = distance(hunter);
    if (own > kCatchReach)
        return false;
    for (const auto& [key, p] : state->players->items)
        if (p != hunter && p != caught && isHunter(p) && distance(p) < own)
            return false;
    return true;
}
