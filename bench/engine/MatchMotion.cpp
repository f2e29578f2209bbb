#include "bench/engine/MatchMotion.h"
#include "bench/engine/BenchMatch.h"
#include "bench/engine/PacedGame.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Store.h"
#include "engine/ui/View.h"
#include "net/Room.h"
#include "scenes/GameScenes.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/HelloWorld.h"
#include "schema/State.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace motionbench {
namespace {

struct Trial {
    bool ok = false;
    double dragMs = 0;
    double drawnMax = 0, reportedMax = 0;
    long frames = 0;
    std::string problem;
};

Trial playOne(engine::HeadlessSession& s, PacedGame& game, float scale)
{
    Trial t;
    HelloWorld* scene = startMatch(s, game, t.problem, 0.3);
    if (!scene)
        return t;

    AnimalSprite* own = scene->ownAnimal;
    Player* me = scene->ownPlayer;
    // Toward the middle of the field, along the longer axis first (maze roads run
    // both ways from every spawn).
    const float dx = 720 - me->x, dy = 1230 - me->y;
    const bool diagonal = scene->diagonalMoves;
    std::vector<std::pair<float, float>> tries;
    if (diagonal)
        tries.push_back({dx > 0 ? 150.f : -150.f, dy > 0 ? 150.f : -150.f});
    if (std::fabs(dx) >= std::fabs(dy))
        tries.push_back({dx > 0 ? 150.f : -150.f, 0}), tries.push_back({0, dy > 0 ? 150.f : -150.f});
    else
        tries.push_back({0, dy > 0 ? 150.f : -150.f}), tries.push_back({dx > 0 ? 150.f : -150.f, 0});
    bool moved = false;
    for (auto [mx, my] : tries) {
        const engine::Vec2 before = own->getPosition();
        s.down(720, 1136);
        const auto t0 = Clock::now();
        s.move(720 + mx, 1136 + my);
        if (game.until([&] { return own->getPosition() != before; }, 1.5)) {
            t.dragMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            moved = true;
            break;
        }
        s.up(720 + mx, 1136 + my);
    }
    if (!moved) {
        t.problem = "the own animal did not move";
        return t;
    }
    // Walking on: per-frame moves of the drawn animal and of the reported position.
    engine::Vec2 drawn = own->getPosition();
    float rx = me->x, ry = me->y;
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end && !scene->matchEnded) {
        game.frame();
        if (s.scene() != scene)
            break;
        const engine::Vec2 d = own->getPosition();
        const double step = std::hypot(d.x - drawn.x, d.y - drawn.y);
        const double reported = std::hypot(me->x - rx, me->y - ry);
        // A jump beyond the catch distance is a respawn, drawn at once on purpose.
        if (reported <= 80)
            t.drawnMax = std::max(t.drawnMax, step * scale);
        t.reportedMax = std::max(t.reportedMax, reported * scale);
        drawn = d;
        rx = me->x, ry = me->y;
        ++t.frames;
    }
    s.up(720, 1136);
    s.run(engine::Scene::create()); // the game scene leaves the room as it goes
    game.until([] { return false; }, 0.2);
    t.ok = true;
    return t;
}

} // namespace

Figures measure(const std::string& serverBinary, const std::string& mapsDir, const std::string& assetsDir)
{
    Figures f;
    const int port = freePort();
    if (port == 0) {
        f.problem = "no free port";
        return f;
    }
    const pid_t server = startServer(serverBinary,
                                     {"--port", std::to_string(port), "--bots", "on", "--lion-countdown", "0",
                                      "--match-seconds", "300", "--seed", "11", "--maps", mapsDir},
                                     port);

    const std::string store =
        (std::filesystem::temp_directory_path() / ("bench-motion-" + std::to_string(getpid()))).string();
    {
        engine::Assets::setRoot(assetsDir);
        engine::HeadlessSession session(720, 1280);
        engine::Store::getInstance()->setPath(store);
        engine::setLogSink([](const std::string&) {}); // the "Moving" lines
        ConfigUtil::init();
        gamescenes::install();
        ConfigUtil::endpoint = "ws://127.0.0.1:" + std::to_string(port);
        const float scale = session.director()->getView()->getScale();
        PacedGame game(session);
        std::vector<double> drags;
        for (int i = 0; i < 6; ++i) {
            Trial t = playOne(session, game, scale);
            if (!t.ok) {
                f.problem = t.problem;
                continue;
            }
            drags.push_back(t.dragMs);
            f.dragToDrawnMoveMinMs = f.matches++ == 0 ? t.dragMs : std::min(f.dragToDrawnMoveMinMs, t.dragMs);
            f.drawnStepMaxPx = std::max(f.drawnStepMaxPx, t.drawnMax);
            f.reportedStepMaxPx = std::max(f.reportedStepMaxPx, t.reportedMax);
            f.frames += t.frames;
        }
        if (!drags.empty()) {
            std::sort(drags.begin(), drags.end());
            f.dragToDrawnMoveMs = drags[drags.size() / 2];
            f.dragToDrawnMoveMaxMs = drags.back();
            f.measured = true;
        }
        endGameSession(session);
    }
    std::filesystem::remove(store);
    stopServer(server);
    return f;
}

} // namespace motionbench
