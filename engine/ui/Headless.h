// Headless: a ready-made headless engine for tests and tools.
//
// Sets up the Director with a headless view of the given pixel size and the 1440 x 2272
// design resolution (cover), and tears everything down on destruction (scenes, actions,
// timers, the autorelease pool). Frames advance with a fixed step (1/60 s by default).
//   engine::HeadlessSession s(720, 1280);
//   s.run(MyScene::createScene());
//   s.tap(720, 1136); s.frames(2);
//   EXPECT_EQ(s.sceneName(), "Next");
// Main thread only; one session at a time.
#pragma once

#include "engine/ui/Director.h"
#include "engine/ui/Types.h"

#include <string>

namespace engine {

class Scene;

class HeadlessSession {
public:
    HeadlessSession(int width = 720, int height = 1280, float designWidth = 1440, float designHeight = 2272);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    Director* director() const;
    // runWithScene (first scene) or replaceScene, then one frame.
    void run(Scene* scene);
    // n frames of the fixed step.
    void frames(int n = 1);
    // Frames until `seconds` of game time have passed.
    void advance(float seconds);
    float step() const { return step_; }
    void setStep(float seconds) { step_ = seconds; }

    // Input in design coordinates. tap = down, one frame, up, one frame.
    void tap(float x, float y);
    void down(float x, float y);
    void move(float x, float y);
    void up(float x, float y);
    bool type(const std::string& utf8);

    Scene* scene() const;
    std::string sceneName() const;
    bool screenshot(const std::string& pngFile);
    // RGBA of the pixel at a design point in a freshly drawn frame.
    Color4B pixelAt(float designX, float designY);

private:
    float step_ = 1.0f / 60;
};

} // namespace engine
