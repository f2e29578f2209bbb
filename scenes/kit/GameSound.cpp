#include "scenes/kit/GameSound.h"

#include "engine/ui/Audio.h"
#include "engine/ui/Store.h"

namespace sound {

namespace {
Music gMusic = Music::None;

void applyMusic()
{
    engine::Audio* audio = engine::Audio::getInstance();
    if (gMusic == Music::None || !musicOn())
        audio->stopMusic();
    else
        audio->playMusic(fileOf(gMusic));
}
} // namespace

const char* fileOf(Effect effect)
{
    switch (effect) {
    case Effect::Tap:
        return "sounds/tap.ogg";
    case Effect::Countdown:
        return "sounds/countdown.ogg";
    case Effect::Start:
        return "sounds/start.ogg";
    case Effect::ItemEaten:
        return "sounds/item.ogg";
    case Effect::PillOn:
        return "sounds/pill-on.ogg";
    case Effect::PillOff:
        return "sounds/pill-off.ogg";
    case Effect::Caught:
        return "sounds/caught.ogg";
    case Effect::Catching:
        return "sounds/catching.ogg";
    case Effect::Win:
        return "sounds/win.ogg";
    case Effect::Lose:
        return "sounds/lose.ogg";
    }
    return "";
}

const char* fileOf(Music music)
{
    switch (music) {
    case Music::Menu:
        return "sounds/music-menu.ogg";
    case Music::Match:
        return "sounds/music-match.ogg";
    case Music::None:
        break;
    }
    return "";
}

void play(Effect effect)
{
    if (soundOn())
        engine::Audio::getInstance()->playEffect(fileOf(effect));
}

void setMusic(Music music)
{
    gMusic = music;
    applyMusic();
}

Music currentMusic() { return gMusic; }

bool musicOn() { return engine::Store::getInstance()->getBoolForKey(kMusicKey, true); }
bool soundOn() { return engine::Store::getInstance()->getBoolForKey(kSoundKey, true); }

void setMusicOn(bool on)
{
    engine::Store::getInstance()->setBoolForKey(kMusicKey, on);
    applyMusic();
}

void setSoundOn(bool on) { engine::Store::getInstance()->setBoolForKey(kSoundKey, on); }

} // namespace sound
