// Sound against a recording audio output: the music each scene asks for, the effect of
// each match event (scripted peer), the click of a tap, and the Music and Sound
// switches: at once, and still as they were after a restart. Last, the SDL2_mixer
// backend with the game's files on SDL's dummy output.
#include "tests/app/GameHarness.h"
#include "tests/app/SceneProbe.h"

#include "app/GameApplication.h"
#include "engine/backends/MixerAudio.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Audio.h"
#include "engine/ui/Store.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/HowToPlay.h"
#include "scenes/menus/JoinGame.h"
#include "scenes/menus/NewGame.h"
#include "scenes/menus/Setting.h"
#include "schema/State.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace statebytes;

namespace {

class RecordingAudio : public engine::Audio {
public:
    void playMusic(const std::string& file) override { music = file; }
    void stopMusic() override { music.clear(); }
    void playEffect(const std::string& file) override { effects.push_back(file); }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    std::string music;
    std::vector<std::string> effects;
    bool paused = false;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<RecordingAudio>();
        audio = owned.get();
        engine::Audio::setInstance(std::move(owned));
    }
    void TearDown() override { engine::Audio::setInstance(nullptr); }
    // The effects played since the last call.
    std::vector<std::string> takeEffects() { return std::exchange(audio->effects, {}); }
    RecordingAudio* audio = nullptr;
};

std::string file(sound::Effect e) { return sound::fileOf(e); }

Record playerPatch(const std::string& key, const Record& fields)
{
    Record patch;
    patch.map(S::players, {entry(key, fields)});
    return patch;
}

// The own player "a" (session s1) as `ownCha` at (700, 1000), "b" at (200, 1600).
HelloWorld* openGame(GameHarness& h, float ownCha, float lionCountdown)
{
    if (!h.joinDirect("r1", "s1"))
        return nullptr;
    Record state;
    state
        .map(S::players, {entry("a", player(ownCha, 0, "Ann", "s1", 700, 1000)),
                          entry("b", player(ownCha == 4 ? 1 : 4, 1, "Bob", "s2", 200, 1600))})
        .num(S::mapType, 1)
        .num(S::lionCatchCountdownTime, lionCountdown)
        .flag(S::startGame, true);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    return dynamic_cast<HelloWorld*>(h.session().scene());
}

} // namespace

TEST_F(SoundTest, EachSceneAsksForItsMusicAndTheEndOfAMatchForItsResult)
{
    const std::string menu = sound::fileOf(sound::Music::Menu), match = sound::fileOf(sound::Music::Match);
    struct Case {
        const char* scene;
        std::function<engine::Scene*()> make;
        std::string music;
    } cases[] = {
        {"Home", [] { return Home::createScene(); }, menu},
        {"NewGame", [] { return NewGame::createScene(); }, menu},
        {"JoinGame", [] { return JoinGame::createScene(); }, menu},
        {"HowToPlay", [] { return HowToPlay::createScene(); }, menu},
        {"GameRoom", [] { return GameRoom::createScene(); }, menu},
        {"HelloWorld", [] { return HelloWorld::createScene(); }, match},
    };
    for (const Case& c : cases) {
        GameHarness h;
        ASSERT_TRUE(h.joinDirect("r1", "s1"));
        audio->music = "before";
        h.session().run(c.make());
        EXPECT_EQ(audio->music, c.music) << c.scene;
    }
    for (bool win : {true, false}) {
        GameHarness h;
        audio->music = match;
        takeEffects();
        ConfigUtil::isWin = win;
        h.session().run(GameOver::createScene());
        EXPECT_EQ(audio->music, "");
        EXPECT_EQ(takeEffects(), std::vector<std::string>{file(win ? sound::Effect::Win : sound::Effect::Lose)});
    }
    // The settings screen keeps the music of what it covers.
    GameHarness h;
    audio->music = match;
    h.session().run(Setting::createScene());
    EXPECT_EQ(audio->music, match);
}

TEST_F(SoundTest, TheRunnersEventsEachPlayTheirEffect)
{
    using sound::Effect;
    GameHarness h;
    HelloWorld* game = openGame(h, 3, 5);
    ASSERT_NE(game, nullptr);
    // The countdown at the start is in the role banner; each later number beeps, zero starts.
    EXPECT_EQ(takeEffects(), std::vector<std::string>{});
    struct Step {
        const char* what;
        Record patch;
        std::vector<Effect> effects;
    };
    Record four, fourAgain, zero, add, eat, pillOn, pillOff, caught;
    four.num(S::lionCatchCountdownTime, 4);
    fourAgain.num(S::countdownTime, 80); // another change while 4 shows: no second beep
    zero.num(S::lionCatchCountdownTime, 0);
    add.map(S::mushrooms, {entry("m1", mushroom(1, 700, 1000)), entry("m2", mushroom(3, 200, 1600))});
    Record eaten;
    eaten.flag(M::isEat, true);
    eat.map(S::mushrooms, {entry("m1", eaten), entry("m2", eaten)}); // the own one and Bob's
    Record on, off, helper;
    on.flag(P::usingPill, true);
    off.flag(P::usingPill, false);
    helper.flag(P::isLionHelper, true);
    Step steps[] = {
        {"countdown 4", four, {Effect::Countdown}},
        {"another change", fourAgain, {}},
        {"countdown 0", zero, {Effect::Start}},
        {"items added", add, {}},
        {"items eaten", eat, {Effect::ItemEaten}},
        {"pill on", playerPatch("a", on), {Effect::PillOn}},
        {"pill off", playerPatch("a", off), {Effect::PillOff}},
        {"caught", playerPatch("a", helper), {Effect::Caught}},
    };
    for (const Step& s : steps) {
        h.sendPatch(s.patch);
        std::vector<std::string> want;
        for (Effect e : s.effects)
            want.push_back(file(e));
        EXPECT_EQ(takeEffects(), want) << s.what;
    }
}

TEST_F(SoundTest, EveryHunterHearsACatchAndARunnerDoesNot)
{
    struct Case {
        float ownCha;
        bool ownHelper;
        bool hears;
    } cases[] = {{4, false, true}, {3, true, true}, {3, false, false}};
    for (const Case& c : cases) {
        GameHarness h;
        if (!h.joinDirect("r1", "s1"))
            FAIL();
        Record own = player(c.ownCha, 0, "Ann", "s1", 700, 1000);
        own.flag(P::isLionHelper, c.ownHelper);
        Record state;
        state
            .map(S::players, {entry("a", own), entry("b", player(1, 1, "Bob", "s2", 200, 1600)),
                              entry("c", player(c.ownCha == 4 ? 2 : 4, 2, "Cy", "s3", 900, 400))})
            .num(S::lionCatchCountdownTime, 0);
        h.sendState(state);
        h.session().run(HelloWorld::createScene());
        takeEffects();
        Record helper;
        helper.flag(P::isLionHelper, true);
        h.sendPatch(playerPatch("b", helper));
        EXPECT_EQ(takeEffects(),
                  c.hears ? std::vector<std::string>{file(sound::Effect::Catching)} : std::vector<std::string>{})
            << "cha " << c.ownCha << " helper " << c.ownHelper;
    }
}

TEST_F(SoundTest, TheSwitchesWorkAtOnceAndAreAsLeftAfterARestart)
{
    GameHarness h;
    auto& s = h.session();
    s.run(Home::createScene());
    const std::string menu = sound::fileOf(sound::Music::Menu), tap = file(sound::Effect::Tap);
    EXPECT_EQ(audio->music, menu);
    // The gear on the home menu opens the settings, with a click.
    engine::Button* gear = probe::buttonWithImage(s.scene(), "images/btn-setting.png");
    ASSERT_NE(gear, nullptr);
    s.tap(gear->getPositionX(), gear->getPositionY());
    ASSERT_TRUE(h.waitScene("Setting"));
    EXPECT_EQ(takeEffects(), std::vector<std::string>{tap});
    auto* setting = dynamic_cast<Setting*>(s.scene());
    ASSERT_NE(setting, nullptr);
    ASSERT_NE(setting->musicToggle, nullptr);
    ASSERT_NE(setting->soundToggle, nullptr);
    EXPECT_EQ(setting->musicToggle->getSelectedIndex(), 0);
    EXPECT_EQ(setting->soundToggle->getSelectedIndex(), 0);

    // Music off: the music stops now and no scene starts it; on again: the scene's plays.
    const engine::Vec2 music = setting->musicToggle->getParent()->getPosition();
    const engine::Vec2 effects = setting->soundToggle->getParent()->getPosition();
    s.tap(music.x, music.y);
    EXPECT_EQ(setting->musicToggle->getSelectedIndex(), 1);
    EXPECT_EQ(audio->music, "");
    s.tap(music.x, music.y);
    EXPECT_EQ(audio->music, menu);
    s.tap(music.x, music.y);
    // Sound off: the switch itself is the last click heard.
    takeEffects();
    s.tap(effects.x, effects.y);
    EXPECT_EQ(setting->soundToggle->getSelectedIndex(), 1);
    EXPECT_TRUE(takeEffects().empty());
    sound::play(sound::Effect::Win);
    EXPECT_TRUE(takeEffects().empty());

    // Back on the home menu nothing plays; the store keeps "name" beside the switches.
    engine::Store::getInstance()->setStringForKey("name", "Ann");
    s.tap(scenekit::topLeftButtonPosition().x, scenekit::topLeftButtonPosition().y);
    ASSERT_TRUE(h.waitScene("Home"));
    EXPECT_EQ(audio->music, "");
    EXPECT_TRUE(takeEffects().empty());

    // A restart reads the store file anew: both switches show off, nothing plays.
    engine::Store::destroyInstance();
    engine::Store::getInstance()->setPath(h.storeFile());
    EXPECT_EQ(engine::Store::getInstance()->getStringForKey("name"), "Ann");
    EXPECT_FALSE(sound::musicOn());
    EXPECT_FALSE(sound::soundOn());
    s.run(Home::createScene());
    EXPECT_EQ(audio->music, "");
    s.run(Setting::createScene());
    setting = dynamic_cast<Setting*>(s.scene());
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->musicToggle->getSelectedIndex(), 1);
    EXPECT_EQ(setting->soundToggle->getSelectedIndex(), 1);
    // Sound on again is heard at once (its own click), and so is the music.
    s.tap(effects.x, effects.y);
    EXPECT_EQ(takeEffects(), std::vector<std::string>{tap});
    s.tap(music.x, music.y);
    EXPECT_EQ(audio->music, menu);
}

TEST_F(SoundTest, TheBackgroundPausesEverythingAndTheForegroundGoesOn)
{
    GameHarness h;
    GameApplication app;
    app.applicationDidEnterBackground();
    EXPECT_TRUE(audio->paused);
    app.applicationWillEnterForeground();
    EXPECT_FALSE(audio->paused);
}

// The real backend on SDL's dummy output (no device needed): every file the game names
// exists and decodes, and the music it is asked for plays, in a loop.
TEST(MixerAudioTest, EveryGameSoundDecodesAndTheMusicPlays)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        engine::MixerAudio mixer(/*openAtFirstGesture=*/true);
        mixer.playMusic(sound::fileOf(sound::Music::Menu));
        EXPECT_EQ(Mix_PlayingMusic(), 0); // not open before the first gesture
        mixer.userGesture();
        ASSERT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << SDL_GetError();
        EXPECT_EQ(Mix_PlayingMusic(), 1); // the music asked for before starts now

        using sound::Effect;
        for (Effect e : {Effect::Tap, Effect::Countdown, Effect::Start, Effect::ItemEaten, Effect::PillOn,
                         Effect::PillOff, Effect::Caught, Effect::Catching, Effect::Win, Effect::Lose}) {
            Mix_Chunk* chunk = Mix_LoadWAV(engine::Assets::resolve(sound::fileOf(e)).c_str());
            EXPECT_NE(chunk, nullptr) << sound::fileOf(e) << ": " << Mix_GetError();
            if (chunk)
                Mix_FreeChunk(chunk);
        }
        for (sound::Music m : {sound::Music::Menu, sound::Music::Match}) {
            Mix_Music* music = Mix_LoadMUS(engine::Assets::resolve(sound::fileOf(m)).c_str());
            EXPECT_NE(music, nullptr) << sound::fileOf(m) << ": " << Mix_GetError();
            if (music)
                Mix_FreeMusic(music);
        }
        mixer.stopMusic();
        EXPECT_EQ(Mix_PlayingMusic(), 0);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u); // closed with the backend
}

// In the browser the match's sounds arrive after the menus start: a music or effect
// asked for before its file is there plays once it has come.
TEST(MixerAudioTest, AFileThatArrivesLaterPlaysThen)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string repoRoot = engine::Assets::root();
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("burrow-sounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sounds");
    engine::Assets::setRoot(root.string());
    {
        engine::MixerAudio mixer(/*openAtFirstGesture=*/false);
        const std::string music = sound::fileOf(sound::Music::Match), tap = sound::fileOf(sound::Effect::Tap);
        mixer.playMusic(music);
        mixer.playEffect(tap);
        EXPECT_EQ(Mix_PlayingMusic(), 0);
        EXPECT_EQ(Mix_Playing(-1), 0);
        for (const std::string& f : {music, tap})
            std::filesystem::copy_file(repoRoot + "/" + f, root / f);
        mixer.playEffect(tap);
        EXPECT_EQ(Mix_PlayingMusic(), 1);
        EXPECT_EQ(Mix_Playing(-1), 1);
    }
    engine::Assets::setRoot(repoRoot);
    std::filesystem::remove_all(root);
}
