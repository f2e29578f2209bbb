// Audio: the sound output, music and effects.
//
// One output at a time is installed (setInstance); until one is, and after it is
// dropped, getInstance() answers a silent one, so callers never check for none.
// create() picks the backend that fits the view: SDL2_mixer beside a window (in a
// browser it opens the output only at the first tap, as browsers allow sound only
// after a user gesture), silence for a headless surface. Tests install
// a recording one of their own.
//
// Files are named relative to the asset root (Assets). One music plays at a time, in
// a loop; effects play over it on free channels and are dropped when none is free.
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace engine {

class View;

class Audio {
public:
    virtual ~Audio() = default;

    static Audio* getInstance();
    // Makes `audio` the output (null: silence again); the previous one is destroyed.
    static void setInstance(std::unique_ptr<Audio> audio);
    // The backend that goes with `view` (see the banner).
    static std::unique_ptr<Audio> create(const View* view);
    // The silent output.
    static std::unique_ptr<Audio> createSilent();

    // Loops `file`; a call for the music already playing lets it go on.
    virtual void playMusic(const std::string& file) = 0;
    virtual void stopMusic() = 0;
    // Plays `file` once over the music.
    virtual void playEffect(const std::string& file) = 0;
    // The program goes to the background / comes back: everything pauses / goes on.
    virtual void pause() {}
    virtual void resume() {}
    // The player touched the screen: an output that waits for a gesture opens now.
    virtual void userGesture() {}
};

} // namespace engine
