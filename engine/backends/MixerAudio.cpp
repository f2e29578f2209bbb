#include "engine/backends/MixerAudio.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace engine {

namespace {
constexpr int kChannels = 8;
// The music sits under the effects.
constexpr int kMusicVolume = MIX_MAX_VOLUME * 3 / 5;
#ifdef __EMSCRIPTEN__
constexpr int kBufferFrames = 2048; // the browser's audio callback runs on the page's one thread
#else
constexpr int kBufferFrames = 1024;
#endif
} // namespace

MixerAudio::MixerAudio(bool openAtFirstGesture)
{
    if (!openAtFirstGesture)
        open();
}

MixerAudio::~MixerAudio()
{
    if (!open_)
        return;
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    for (auto& [file, music] : musics_)
        if (music)
            Mix_FreeMusic(music);
    for (auto& [file, chunk] : chunks_)
        if (chunk)
            Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::open()
{
    if (open_ || failed_)
        return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log("MixerAudio: no sound output: %s", SDL_GetError());
        failed_ = true;
        return;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, kBufferFrames) != 0) {
        log("MixerAudio: cannot open the sound output: %s", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        failed_ = true;
        return;
    }
    Mix_AllocateChannels(kChannels);
    Mix_VolumeMusic(kMusicVolume);
    open_ = true;
    log("MixerAudio: sound output open");
    startWanted();
}

void MixerAudio::startWanted()
{
    if (!open_ || wanted_ == playing_)
        return;
    Mix_HaltMusic();
    playing_.clear();
    if (wanted_.empty())
        return;
    auto [it, added] = musics_.try_emplace(wanted_, nullptr);
    if (added && !(it->second = Mix_LoadMUS(Assets::resolve(wanted_).c_str())))
        log("MixerAudio: cannot load %s: %s", wanted_.c_str(), Mix_GetError());
    Mix_Music* music = it->second;
    if (!music)
        return; // logged when it was first asked for
    if (Mix_PlayMusic(music, -1) != 0) {
        log("MixerAudio: cannot play %s: %s", wanted_.c_str(), Mix_GetError());
        return;
    }
    playing_ = wanted_;
}

void MixerAudio::playMusic(const std::string& file)
{
    wanted_ = file;
    startWanted();
}

void MixerAudio::stopMusic()
{
    wanted_.clear();
    startWanted();
}

void MixerAudio::playEffect(const std::string& file)
{
    if (!open_)
        return;
    auto [it, added] = chunks_.try_emplace(file, nullptr);
    if (added && !(it->second = Mix_LoadWAV(Assets::resolve(file).c_str())))
        log("MixerAudio: cannot load %s: %s", file.c_str(), Mix_GetError());
    if (Mix_Chunk* chunk = it->second)
        Mix_PlayChannel(-1, chunk, 0); // -1 when every channel is busy: the effect is dropped
}

void MixerAudio::pause()
{
    if (!open_)
        return;
    Mix_PauseMusic();
    Mix_Pause(-1);
}

void MixerAudio::resume()
{
    if (!open_)
        return;
    Mix_ResumeMusic();
    Mix_Resume(-1);
}

void MixerAudio::userGesture() { open(); }

} // namespace engine
