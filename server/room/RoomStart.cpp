// Room, the start of a match: who takes part, bots in the empty seats, the map,
// the lion and everyone's spawn point, the clocks and the first items.
// Loop thread only (see Room.h).
#include "server/room/Room.h"

#include "server/ServerLog.h"

#include <algorithm>
#include <cmath>

namespace server {
using rules::distance;

void Room::tryStart(double now)
{
    if (phase_ != Phase::Waiting)
        return;
    const int humans = static_cast<int>(std::count_if(
        seats_.begin(), seats_.end(), [](const auto& s) { return s->claimed && !s->gone && !s->deciding; }));
    if (humans < 2 && !(settings_.bots && humans == 1)) {
        // Refused: seats reserved for guests still on their way stay reserved.
        serverLog("room %s: start refused: %d player(s) and bots off", id_.c_str(), humans);
        return;
    }
    // A seat change still on its way is made now: nobody starts the match hidden.
    reseatPending();
    // Unclaimed reservations, players who left and players not back from the last
    // match do not take part.
    for (auto it = seats_.begin(); it != seats_.end();) {
        Seat& s = **it;
        if (!s.claimed || s.gone || s.deciding) {
            if (s.claimed)
                state_.players.remove(s.sessionId);
            if (s.deciding && s.conn != 0)
                host_.close(s.conn);
            it = seats_.erase(it);
        } else {
            ++it;
        }
    }
    if (humans == 1) {
        while (seatsTaken() < kMaxSeats) {
            auto bot = std::make_unique<Seat>();
            bot->bot = true;
            bot->claimed = true;
            bot->idx = freeIdx();
            bot->sessionId = "bot" + std::to_string(++botCounter_) + id_;
            PlayerRecord& p = state_.players.add(bot->sessionId);
            p.set_sessionId(bot->sessionId);
            p.set_idx(static_cast<float>(bot->idx));
            p.set_name("Bot " + std::to_string(botCounter_));
            p.set_cha(nextAnimal());
            seats_.push_back(std::move(bot));
        }
    }

    phase_ = Phase::Playing;
    elapsed_ = 0;
    autoStartAt_ = -1;
    rematchUntil_ = -1;
    state_.set_startCountdown(0);
    const int mapType = std::uniform_int_distribution<int>(0, maps_.count() - 1)(rng_);
    const GameMap& map = maps_.get(mapType);
    state_.set_mapType(mapType);

    std::size_t lionAt = std::uniform_int_distribution<std::size_t>(0, seats_.size() - 1)(rng_);
    const std::vector<Vec2> spawns = animalSpawns(map);
    std::size_t next = 0;
    std::vector<float> animalsUsed;
    for (std::size_t i = 0; i < seats_.size(); ++i) {
        Seat& s = *seats_[i];
        PlayerRecord& p = record(s);
        s.lion = i == lionAt;
        s.pos = s.lion ? map.lionSpawn() : spawns[next++ % spawns.size()];
        s.heading = s.wanted = {};
        s.caught = false;
        s.catches = 0;
        if (s.lion) {
            p.set_cha(protocol::kLionCharacter);
        } else {
            // Every animal different: the five seats share four animals, one of
            // them is now the lion.
            if (std::find(animalsUsed.begin(), animalsUsed.end(), p.cha()) != animalsUsed.end()) {
                for (float a : kAnimals)
                    if (std::find(animalsUsed.begin(), animalsUsed.end(), a) == animalsUsed.end()) {
                        p.set_cha(a);
                        break;
                    }
            }
            animalsUsed.push_back(p.cha());
        }
        p.set_x(std::round(s.pos.x));
        p.set_y(std::round(s.pos.y));
        s.nextThink = now;
    }
    state_.set_countdownTime(static_cast<float>(settings_.matchSeconds));
    state_.set_lionCatchCountdownTime(static_cast<float>(settings_.lionCountdown));
    state_.set_startGame(true);
    for (int i = 0; i < settings_.items; ++i)
        spawnItem();
}

// The animals' spawn points in a random order, those well away from the lion's spawn
// first: the lion then never starts next to an animal.
std::vector<Vec2> Room::animalSpawns(const GameMap& map)
{
    std::vector<Vec2> spawns = map.spawns();
    std::shuffle(spawns.begin(), spawns.end(), rng_);
    const Vec2 lion = map.lionSpawn();
    std::stable_partition(spawns.begin(), spawns.end(),
                          [&](Vec2 p) { return distance(p, lion) >= settings_.lionSpawnClearance; });
    return spawns;
}

} // namespace server
