#include "scenes/match/MushroomSprite.h"

#include "scenes/kit/ConfigUtil.h"

#include <new>

const char* MushroomSprite::imageName(int itemType)
{
    switch (itemType) {
    case 1:
        return "mushroom01.png";
    case 2:
        return "mushroom02.png";
    case 3:
        return "mushroom-slow.png";
    case 4:
        return "pill.png";
    default:
        return "";
    }
}

MushroomSprite* MushroomSprite::create(std::string key, int itemType)
{
    auto* sprite = new (std::nothrow) MushroomSprite();
    if (!sprite)
        return nullptr;
    sprite->key = std::move(key);
    sprite->itemType = itemType;
    const std::string name = imageName(itemType);
    if (name.empty() || !sprite->initWithFile(ConfigUtil::getImagePath(name.c_str()))) {
        // Not yet in the autorelease pool here, so it is deleted directly; after autorelease()
        // that would free it twice.
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}
