// RandomChanges: a random batch of server-side state changes (players and items
// added, changed and removed, room fields set), for the encoder property tests.
#pragma once

#include "server/room/StateRecords.h"

#include <random>
#include <string>

inline void randomChanges(server::StateRecord& s, std::mt19937& rng, int& nextKey)
{
    using namespace server;
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto any = [&](auto& map) -> auto&
    {
        return map.entries()[static_cast<std::size_t>(pick(static_cast<int>(map.size())))];
    };
    static const char* names[] = {"", "Ann", "Bj\xC3\xB6rk", "a name that is much longer than thirty-one bytes",
                                  "Zo\xC3\xAB"};
    static const float numbers[] = {0, 1, -1, 127, 128, -33, 300.5f, 1439, 2271, 65535, 70000, -40000, 0.2f};
    int changes = pick(6);
    for (int c = 0; c < changes; ++c) {
        switch (pick(10)) {
        case 0: {
            std::string key = "s" + std::to_string(nextKey++);
            PlayerRecord& p = s.players.add(key);
            p.set_sessionId(key);
            p.set_name(names[pick(5)]);
            p.set_idx(static_cast<float>(pick(5)));
            break;
        }
        case 1:
            if (s.players.size())
                s.players.remove(any(s.players).key);
            break;
        case 2:
        case 3:
            if (s.players.size()) {
                PlayerRecord& p = *any(s.players).record;
                p.set_x(numbers[pick(13)]);
                p.set_y(numbers[pick(13)]);
                p.set_isWin(pick(2));
                if (pick(3) == 0)
                    p.set_name(names[pick(5)]);
                if (pick(3) == 0)
                    p.set_usingPill(pick(2));
                if (pick(4) == 0)
                    p.set_cha(static_cast<float>(pick(6)));
            }
            break;
        case 4:
            s.mushrooms.add("m" + std::to_string(nextKey++)).set_type(static_cast<float>(1 + pick(4)));
            break;
        case 5:
            if (s.mushrooms.size())
                s.mushrooms.remove(any(s.mushrooms).key);
            break;
        case 6:
            if (s.mushrooms.size())
                any(s.mushrooms).record->set_isEat(true);
            break;
        case 7:
            s.set_countdownTime(numbers[pick(13)]);
            break;
        case 8:
            s.set_mapType(pick(4));
            s.set_gameOver(pick(2));
            s.set_lionCatchCountdownTime(static_cast<float>(pick(7) - 1));
            break;
        case 9:
            // A key removed and added again before the next patch.
            if (s.players.size()) {
                std::string key = any(s.players).key;
                s.players.remove(key);
                s.players.add(key).set_sessionId(key);
            }
            break;
        }
    }
}
