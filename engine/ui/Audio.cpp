#include "engine/ui/Audio.h"

#include "engine/backends/MixerAudio.h"
#include "engine/ui/View.h"

namespace engine {

namespace {
class SilentAudio : public Audio {
public:
    void playMusic(const std::string&) override {}
    void stopMusic() override {}
    void playEffect(const std::string&) override {}
};

std::unique_ptr<Audio>& installed()
{
    static std::unique_ptr<Audio> audio;
    return audio;
}
} // namespace

Audio* Audio::getInstance()
{
    static SilentAudio silent;
    Audio* a = installed().get();
    return a ? a : &silent;
}

void Audio::setInstance(std::unique_ptr<Audio> audio) { installed() = std::move(audio); }

std::unique_ptr<Audio> Audio::createSilent() { return std::make_unique<SilentAudio>(); }

std::unique_ptr<Audio> Audio::create(const View* view)
{
    if (!view || view->isHeadless())
        return createSilent();
#ifdef __EMSCRIPTEN__
    return std::make_unique<MixerAudio>(/*openAtFirstGesture=*/true);
#else
    return std::make_unique<MixerAudio>(/*openAtFirstGesture=*/false);
#endif
}

} // namespace engine
