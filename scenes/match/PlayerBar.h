// PlayerBar: the match scene's bottom bar, one icon and name per player in its seat's
// place (MatchLayout); a lion helper's icon takes the helper look. Part of HelloWorld:
// the scene derives from it and adds the bar's nodes to itself. Main thread only.
#pragma once

#include "engine/ui/Label.h"

#include <map>
#include <string>

class AnimalSprite;
class Player;

namespace engine {
class Node;
}

class PlayerBar {
public:
    // Per player key its icon and name label (one reference each).
    struct BarEntry {
        AnimalSprite* icon = nullptr;
        engine::Label* name = nullptr;
    };
    std::map<std::string, BarEntry> barEntries;

    // The bar's icon takes the animal's lion-helper look, at the icon's size.
    static void showHelperIcon(AnimalSprite* icon);

protected:
    PlayerBar() = default;
    ~PlayerBar();
    PlayerBar(const PlayerBar&) = delete;
    PlayerBar& operator=(const PlayerBar&) = delete;

    // Shows `player`'s icon and name on `stage`, replacing the entry shown before for
    // `key`. Kept under a non-empty key only (otherwise they stay on the stage
    // unlisted). Either node may be null when it cannot be made.
    BarEntry addBarEntry(engine::Node* stage, const Player& player, const std::string& key);
    // Takes the entry of `key` off the stage, if there is one.
    void removeBarEntry(const std::string& key);
    void clearBar();
};
