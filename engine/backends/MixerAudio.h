// MixerAudio: the sound backend beside a window, SDL2_mixer on SDL's audio output
// (44.1 kHz stereo; the game's mono 22 kHz OGG files are converted as they play).
//
// Files are loaded at their first use and kept; one not there yet (in a browser the
// match's sounds arrive after the menus start) is tried again at the next use. An output that cannot be opened (no
// sound device) is logged once and the backend stays silent. Opened at construction,
// or, in a browser, at the first userGesture(): a music asked for before then starts
// when the output opens. Main thread only.
#pragma once

#include "engine/ui/Audio.h"

#include <map>
#include <string>

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

class MixerAudio : public Audio {
public:
    explicit MixerAudio(bool openAtFirstGesture);
    ~MixerAudio() override;

    void playMusic(const std::string& file) override;
    void stopMusic() override;
    void playEffect(const std::string& file) override;
    void pause() override;
    void resume() override;
    void userGesture() override;

private:
    void open();
    void startWanted();
    // The decoded file, loaded at its first use and kept (null: missing or unreadable).
    template <class T, class Loader>
    T* load(std::map<std::string, T*>& loaded, const std::string& file, Loader loader);
    bool open_ = false;
    bool failed_ = false;
    std::string wanted_;  // the music asked for ("" none)
    std::string playing_; // the music playing now ("" none)
    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<std::string, Mix_Music*> musics_;
};

} // namespace engine
