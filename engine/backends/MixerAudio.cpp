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

template <class T, class Loader>
T* MixerAudio::load(std::map<std::string, T*>& loaded, const std::string& file, Loader loader)
{
    if (auto it = loaded.find(file); it != loaded.end())
        return it->second;
    // A file still on its way (the browser's second asset package) is asked for again
    // next time; one that is there but cannot be read is logged once and left silent.
    if (!Assets::exists(file))
        return nullptr;
    T* sound = loader(Assets::resolve(file).c_str());
    if (!sound)
        log("MixerAudio: cannot load %s: %s", file.c_str(), Mix_GetError());
    loaded[file] = sound;
    return sound;
}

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
    Mix_Music* music = load(musics_, wanted_, Mix_LoadMUS);
    if (!music)
        return;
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
    startWanted(); // a music whose file had not arrived yet may start now
    if (Mix_Chunk* chunk = load(chunks_, file, [](const char* path) { return Mix_LoadWAV(path); }))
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
