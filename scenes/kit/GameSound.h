// GameSound: what the game plays, and the player's Music and Sound switches.
//
// Scenes name the music that goes with them (setMusic) and the effects of what
// happens (play); this module turns those into files under "sounds/" and hands them
// to the engine's audio output (engine::Audio). The switches are kept in the
// persistent store under "music" and "sound" (absent: on) and read from it on every
// use, so a switch takes effect at once and a restart finds it as it was left. The
// scene's music is remembered while Music is off, so switching it on plays it.
// Used by the scenes and the button maker (SceneKit: every tap). Main thread only.
#pragma once

namespace sound {

enum class Effect { Tap, Countdown, Start, ItemEaten, PillOn, PillOff, Caught, Catching, Win, Lose };
enum class Music { None, Menu, Match };

// The store keys of the switches.
inline constexpr const char* kMusicKey = "music";
inline constexpr const char* kSoundKey = "sound";

// The file of an effect or a music, relative to the asset root (None: "").
const char* fileOf(Effect effect);
const char* fileOf(Music music);

// Plays `effect` when Sound is on.
void play(Effect effect);
// The music of the scene now showing; plays (looping) when Music is on.
void setMusic(Music music);
Music currentMusic();

bool musicOn();
bool soundOn();
void setMusicOn(bool on);
void setSoundOn(bool on);

} // namespace sound
