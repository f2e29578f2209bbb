// AnimalSprite: a player's animal in one of its three looks.
//
// Used by the waiting room (small and large seat icons) and the game scene (the
// in-game animal, the row of small icons). Kinds: 1 the in-game animal, 2 the small
// icon, 3 the large "-user" icon. Animals: 1 bear, 2 deer, 3 fox, 4 lion, 5 rabbit.
// Main thread only.
#pragma once

#include "engine/ui/Sprite.h"

class AnimalSprite : public engine::Sprite {
public:
    // Null for an animal or kind outside the table, or when the image cannot be loaded.
    static AnimalSprite* create(int animal, int kind);

    // Shows the lion-helper look of the animal; position, scale and opacity stay.
    void changeToLionHelper();

    // The image name (without the "images/" folder) for an animal and kind, "" outside
    // the table; and the lion-helper image, "" for the lion and outside the table.
    static const char* imageName(int animal, int kind);
    static const char* lionHelperImageName(int animal);

    int animal = 0;

protected:
    AnimalSprite() = default;
};
