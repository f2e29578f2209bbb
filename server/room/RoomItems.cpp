// Room, its items: where a new one goes, an item placed, eaten ones taken away and
// brought back elsewhere later, and what eating one does (rules::applyItem).
// Loop thread only (see Room.h).
#include "server/room/Room.h"

#include <algorithm>
#include <limits>

namespace server {
using rules::distance;

void Room::spawnItem(int type)
{
    const GameMap& map = maps_.get(state_.mapType());
    if (type == 0)
        type = std::uniform_int_distribution<int>(1, 4)(rng_);
    addItem(itemPlace(map), type);
}

void Room::addItem(Vec2 at, int type)
{
    std::string key = "m" + std::to_string(++itemCounter_);
    MushroomRecord& m = state_.mushrooms.add(key);
    m.set_x(at.x);
    m.set_y(at.y);
    m.set_type(static_cast<float>(type));
    items_.push_back(Item{key, -1});
}

void Room::applyItem(Seat& s, int type, double now)
{
    if (rules::applyItem(settings_, s, type, now))
        record(s).set_havePill(true);
}

// Items: eaten ones leave after a moment and come back elsewhere later.
void Room::stepItems(double now)
{
    for (auto it = items_.begin(); it != items_.end();) {
        MushroomRecord* m = state_.mushrooms.find(it->key);
        if (it->eatenAt >= 0) {
            if (now - it->eatenAt >= settings_.eatenVisibleSeconds) {
                state_.mushrooms.remove(it->key);
                respawns_.push_back(now + settings_.respawnSeconds);
                it = items_.erase(it);
                continue;
            }
        } else if (m) {
            const int type = static_cast<int>(m->type());
            for (auto& sp : seats_) {
                Seat& s = *sp;
                if (s.gone)
                    continue;
                if (!rules::mayEat(s, type, record(s).havePill()))
                    continue;
                if (rules::touches(settings_, s.pos, {m->x(), m->y()})) {
                    applyItem(s, type, now);
                    m->set_isEat(true);
                    it->eatenAt = now;
                    break;
                }
            }
        }
        ++it;
    }
    for (auto it = respawns_.begin(); it != respawns_.end();) {
        if (now >= *it) {
            spawnItem();
            it = respawns_.erase(it);
        } else {
            ++it;
        }
    }
}

// A free spot at least itemSpacing from every item and itemSpawnClearance from every
// spawn point; on a map too crowded for that, the best of the spots tried.
Vec2 Room::itemPlace(const GameMap& map)
{
    constexpr int kTries = 120;
    Vec2 best{};
    float bestMargin = -std::numeric_limits<float>::max();
    for (int i = 0; i < kTries; ++i) {
        const Vec2 at = map.randomPlace(rng_);
        float margin = std::numeric_limits<float>::max();
        for (const auto& e : state_.mushrooms.entries())
            margin = std::min(margin, distance(at, {e.record->x(), e.record->y()}) - settings_.itemSpacing);
        for (Vec2 p : map.spawns())
            margin = std::min(margin, distance(at, p) - settings_.itemSpawnClearance);
        margin = std::min(margin, distance(at, map.lionSpawn()) - settings_.itemSpawnClearance);
        if (margin >= 0)
            return at;
        if (margin > bestMargin) {
            bestMargin = margin;
            best = at;
        }
    }
    return best;
}

} // namespace server
