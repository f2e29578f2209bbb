#include "scenes/match/AnimalSprite.h"

#include "scenes/kit/ConfigUtil.h"

#include <new>

namespace {

struct AnimalImages {
    const char* inGame;
    const char* icon;
    const char* userIcon;
    const char* lionHelper;
};

// Indexed by animal - 1.
constexpr AnimalImages kAnimals[] = {
    {"animal-bear.png", "icon-bear.png", "icon-bear-user.png", "animal-bear-lion.png"},
    {"animal-deer.png", "icon-deer.png", "icon-deer-user.png", "animal-deer-lion.png"},
    {"animal-fox.png", "icon-fox.png", "icon-fox-user.png", "animal-fox-lion.png"},
    {"animal-lion.png", "icon-lion.png", "icon-lion-user.png", ""},
    {"animal-rabbit.png", "icon-rabbit.png", "icon-rabbit-user.png", "animal-rabbit-lion.png"},
};

} // namespace

const char* AnimalSprite::imageName(int animal, int kind)
{
    if (animal < 1 || animal > 5)
        return "";
    const AnimalImages& images = kAnimals[animal - 1];
    switch (kind) {
    case 1:
        return images.inGame;
    case 2:
        return images.icon;
    case 3:
        return images.userIcon;
    default:
        return "";
    }
}

const char* AnimalSprite::lionHelperImageName(int animal)
{
    if (animal < 1 || animal > 5)
        return "";
    return kAnimals[animal - 1].lionHelper;
}

AnimalSprite* AnimalSprite::create(int animal, int kind)
{
    auto* sprite = new (std::nothrow) AnimalSprite();
    if (!sprite)
        return nullptr;
    const std::string name = imageName(animal, kind);
    // An empty name always fails: there is no image outside the table.
    if (name.empty() || !sprite->initWithFile(ConfigUtil::getImagePath(name.c_str()))) {
        // The sprite has not been autoreleased yet, so it is still owned here and must be deleted
        // directly.
        delete sprite;
        return nullptr;
    }
    // changeToLionHelper looks its picture up by this number later.
    sprite->animal = animal;
    sprite->autorelease();
    return sprite;
}

void AnimalSprite::changeToLionHelper()
{
    const std::string name = lionHelperImageName(animal);
    // The lion has no helper look: keep its picture rather than blanking the sprite.
    if (name.empty())
        return;
    setTexture(ConfigUtil::getImagePath(name.c_str()));
}
