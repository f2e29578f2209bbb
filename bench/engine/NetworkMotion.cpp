#include "bench/engine/NetworkMotion.h"
#include "bench/engine/BenchMatch.h"
#include "bench/engine/PacedGame.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Label.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Store.h"
#include "net/Room.h"
#include "scenes/GameScenes.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/HelloWorld.h"
#include "schema/State.h"
#include "tools/burrowctl/Netem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace motionbench {
namespace {

bool showsReconnecting(engine::Node* n)
{
    if (!n)
        return false;
    if (auto* l = dynamic_cast<engine::Label*>(n); l && l->getString() == matchsession::kReconnecting)
        return true;
    for (engine::Node* c : n->getChildren())
        if (showsReconnecting(c))
            return true;
    return false;
}

void endMatch(engine::HeadlessSession& s, PacedGame& game)
{
    s.run(engine::Scene::create()); // the game scene leaves the room as it goes
    game.until([] { return false; }, 0.3);
}

// One drag from the middle of the screen by (dx, dy) window pixels.
void drag(engine::HeadlessSession& s, float dx, float dy)
{
    s.up(720, 1136);
    s.down(720, 1136);
    s.move(720 + dx, 1136 + dy);
}

struct OwnRun {
    std::vector<double> drags;
    std::vector<double> corrections;
    int maze = 0, matches = 0;
};

void playOwn(engine::HeadlessSession& s, PacedGame& game, OwnRun& run, std::string& problem)
{
    HelloWorld* scene = startMatch(s, game, problem, 0.5);
    if (!scene)
        return;
    AnimalSprite* own = scene->ownAnimal;
    const bool maze = !scene->diagonalMoves;
    // The first drag, toward the middle of the field, the longer axis first.
    const float dx = 720 - scene->ownPlayer->x, dy = 1230 - scene->ownPlayer->y;
    std::vector<std::pair<float, float>> tries;
    if (!maze)
        tries.push_back({dx > 0 ? 150.f : -150.f, dy > 0 ? 150.f : -150.f});
    tries.push_back({dx > 0 ? 150.f : -150.f, 0});
    tries.push_back({0, dy > 0 ? 150.f : -150.f});
    if (std::fabs(dy) > std::fabs(dx))
        std::swap(tries[tries.size() - 1], tries[tries.size() - 2]);
    bool moved = false;
    for (auto [mx, my] : tries) {
        const engine::Vec2 before = own->getPosition();
        const auto t0 = Clock::now();
        drag(s, mx, my);
        if (game.until([&] { return own->getPosition() != before; }, 1.5)) {
            run.drags.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            moved = true;
            break;
        }
    }
    if (!moved) {
        problem = "the own animal did not move";
        endMatch(s, game);
        return;
    }
    // Steering on: a new direction every 0.6 s, each acknowledgement's correction kept.
    static const float kDirs[][2] = {{150, 0}, {0, 150}, {-150, 0}, {0, -150}, {150, 150}, {-150, -150}};
    long seen = scene->ownMotion.predictor() ? scene->ownMotion.predictor()->corrections() : 0;
    const auto end = Clock::now() + std::chrono::seconds(maze ? 10 : 3);
    auto nextTurn = Clock::now() + std::chrono::milliseconds(600);
    int turn = 0;
    while (Clock::now() < end && s.scene() == scene && !scene->matchEnded) {
        game.frame();
        if (Clock::now() >= nextTurn) {
            const float* d = kDirs[turn++ % (maze ? 4 : 6)];
            drag(s, d[0], d[1]);
            nextTurn += std::chrono::milliseconds(600);
        }
        const OwnPredictor* p = scene->ownMotion.predictor();
        if (maze && p && p->corrections() != seen) {
            seen = p->corrections();
            run.corrections.push_back(p->lastCorrection());
        }
    }
    s.up(720, 1136);
    ++run.matches;
    run.maze += maze ? 1 : 0;
    endMatch(s, game);
}

// The other animals' largest one-frame step over `seconds` of a match.
void playOthers(engine::HeadlessSession& s, PacedGame& game, double seconds, NetworkFigures& f)
{
    HelloWorld* scene = startMatch(s, game, f.problem, 0.5);
    if (!scene)
        return;
    std::map<AnimalSprite*, std::pair<engine::Vec2, motion::Point>> last; // drawn, reported
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int turn = 0;
    auto nextTurn = Clock::now();
    while (Clock::now() < end && s.scene() == scene && !scene->matchEnded) {
        if (Clock::now() >= nextTurn) {
            drag(s, turn % 2 ? 150.f : -150.f, turn % 4 < 2 ? 150.f : -150.f); // keep the own animal busy too
            ++turn;
            nextTurn += std::chrono::seconds(1);
        }
        game.frame();
        for (auto& [sprite, smoother] : scene->smoothers) {
            if (sprite == scene->ownAnimal)
                continue;
            const engine::Vec2 d = sprite->getPosition();
            const motion::Point r = smoother.target();
            auto it = last.find(sprite);
            if (it != last.end()) {
                const double reportedJump = std::hypot(r.x - it->second.second.x, r.y - it->second.second.y);
                // A jump of the reports beyond the catch distance is drawn at once on purpose.
                if (reportedJump <= 80)
                    f.othersStepMax = std::max(f.othersStepMax,
                                               double(std::hypot(d.x - it->second.first.x, d.y - it->second.first.y)));
            }
            last[sprite] = {d, r};
        }
        ++f.othersFrames;
    }
    s.up(720, 1136);
    f.othersMeasured = f.othersFrames > 60 * seconds / 2 && !last.empty();
    endMatch(s, game);
}

// Network drops of `dropSeconds` mid-match, `tries` times.
void playBlips(engine::HeadlessSession& s, PacedGame& game, netem::NetemProxy& proxy, int tries, double dropSeconds,
               NetworkFigures& f, std::vector<std::string>& clientLog)
{
    HelloWorld* scene = nullptr;
    int endedBeforeDrop = 0;
    for (int i = 0; i < tries; ++i) {
        if (!scene || s.scene() != scene || scene->matchEnded) {
            // A lost match: its notice leads home, then a new match for the next try.
            if (engine::shownMessageBox())
                engine::pressMessageBoxButton();
            game.until([] { return false; }, 1.0);
            engine::clearMessageBoxHistory();
            endMatch(s, game);
            scene = startMatch(s, game, f.problem, 0.5);
            if (!scene)
                return;
        }
        game.until([] { return false; }, 2.5); // playing on between the drops
        if (s.scene() != scene || scene->matchEnded) {
            // The match ended before the drop: this try would not be one of a drop mid-match.
            ++f.blipsRedone;
            if (++endedBeforeDrop > tries) {
                f.problem = "the matches kept ending before the drops";
                return;
            }
            scene = nullptr;
            --i;
            continue;
        }
        Room<State>* before = ConfigUtil::room;
        clientLog.clear();
        const auto dropAt = Clock::now();
        proxy.blackout(dropSeconds);
        ++f.blips;
        const bool back = game.until(
            [&] {
                return s.scene() == scene && ConfigUtil::room != before && scene->ownAnimal &&
                       engine::shownMessageBox() == nullptr && !showsReconnecting(s.scene());
            },
            dropSeconds + 12);
        if (back && engine::messageBoxHistory().empty()) {
            ++f.rejoined;
        } else {
            // What the game saw of the failed try, for the bench's output.
            std::string seen = "try " + std::to_string(i + 1) + " failed after " +
                               std::to_string(std::chrono::duration<double>(Clock::now() - dropAt).count()) + " s:";
            const bool sameScene = s.scene() == scene;
            const State* st =
                ConfigUtil::room && ConfigUtil::room->serializer ? ConfigUtil::room->serializer->getState() : nullptr;
            seen += std::string(" same scene ") + (sameScene ? "yes" : "no") + ", new room " +
                    (ConfigUtil::room != before ? "yes" : "no") + ", own animal " +
                    (sameScene && scene->ownAnimal ? "yes" : "no") + ", match over " +
                    (st && st->gameOver ? "yes" : "no") + ", reconnecting shown " +
                    (showsReconnecting(s.scene()) ? "yes" : "no") + ", notices " +
                    std::to_string(engine::messageBoxHistory().size());
            for (const std::string& line : clientLog)
                seen += "\n#   " + line;
            f.failedTries.push_back(seen);
            scene = nullptr; // a new match for the next try
        }
    }
    f.blipMeasured = f.blips == tries;
    endMatch(s, game);
}

} // namespace

NetworkFigures measureNetwork(const std::string& serverBinary, const std::string& mapsDir, const std::string& assetsDir,
                              bool blipsOnly, const std::string& serverLog)
{
    NetworkFigures f;
    const int port = freePort(), blipPort = freePort();
    if (port == 0 || blipPort == 0 || port == blipPort) {
        f.problem = "no free port";
        return f;
    }
    auto serverArgs = [&](int p, const char* lionCountdown, const char* matchSeconds) {
        return std::vector<std::string>{"--port",           std::to_string(p),
                                        "--bots",           "on",
                                        "--lion-countdown", lionCountdown,
                                        "--match-seconds",  matchSeconds,
                                        "--seed",           "23",
                                        "--address-limits", "off",
                                        "--maps",           mapsDir};
    };
    const pid_t server = startServer(serverBinary, serverArgs(port, "0", "300"), port, serverLog);
    // The drops get a server of their own whose lion stays in its countdown for the
    // whole match: with the lion hunting, the bots and the lion end a match within a
    // minute or so, and a drop that meets a match just ended (or ending while the
    // player is away) would be counted as a failed rejoin.
    const pid_t blipServer = startServer(serverBinary, serverArgs(blipPort, "600", "900"), blipPort, serverLog);

    netem::Conditions rtt150;
    rtt150.delayMs = 75;
    netem::NetemProxy proxy(0, "127.0.0.1", port, rtt150, 23);
    netem::NetemProxy blipProxy(0, "127.0.0.1", blipPort, rtt150, 23);
    std::string e = server < 0 || blipServer < 0 ? "the server could not be started" : proxy.start();
    if (e.empty())
        e = blipProxy.start();
    if (!e.empty()) {
        f.problem = e;
        proxy.stop();
        stopServer(server);
        stopServer(blipServer);
        return f;
    }
    const std::string store =
        (std::filesystem::temp_directory_path() / ("bench-network-" + std::to_string(getpid()))).string();
    {
        engine::Assets::setRoot(assetsDir);
        engine::HeadlessSession session(720, 1280);
        engine::Store::getInstance()->setPath(store);
        // The game's log lines of the current blip, each with its time since the start,
        // so that a failed try can be told apart (kept short: a try logs a few dozen).
        std::vector<std::string> clientLog;
        const auto logStart = Clock::now();
        engine::setLogSink([&](const std::string& line) {
            if (clientLog.size() < 200) {
                char at[32];
                std::snprintf(at, sizeof at, "%.2f ", std::chrono::duration<double>(Clock::now() - logStart).count());
                clientLog.push_back(at + line);
            }
        });
        ConfigUtil::init();
        gamescenes::install();
        ConfigUtil::endpoint = "ws://127.0.0.1:" + std::to_string(proxy.port());
        PacedGame game(session, true);

        OwnRun own;
        for (int i = 0; !blipsOnly && i < 16 && (own.matches < 6 || own.maze < 3); ++i)
            playOwn(session, game, own, f.problem);
        f.matches = own.matches;
        f.mazeMatches = own.maze;
        f.corrections = static_cast<long>(own.corrections.size());
        if (!own.drags.empty() && own.corrections.size() >= 20) {
            std::sort(own.drags.begin(), own.drags.end());
            f.dragToDrawnMs = own.drags[own.drags.size() / 2];
            std::sort(own.corrections.begin(), own.corrections.end());
            f.correctionP99 = own.corrections[std::min(own.corrections.size() - 1, own.corrections.size() * 99 / 100)];
            f.ownMeasured = true;
        } else if (!blipsOnly && f.problem.empty()) {
            f.problem = "too few acknowledgements on the maze";
        }

        netem::Conditions jitter = rtt150;
        jitter.jitterMs = 30;
        jitter.stallPercent = 2;
        jitter.stallMs = 300;
        if (!blipsOnly) {
            proxy.setConditions(jitter);
            playOthers(session, game, 15, f);
            proxy.setConditions(rtt150);
        }

        ConfigUtil::endpoint = "ws://127.0.0.1:" + std::to_string(blipProxy.port());
        playBlips(session, game, blipProxy, 20, 3, f, clientLog);

        // Timing against the server means nothing if the game fell behind the wall clock.
        if (!game.clockKept(0.02)) {
            f.ownMeasured = f.othersMeasured = f.blipMeasured = false;
            f.problem = "the game's frames fell behind the wall clock (a loaded machine)";
        }
        endGameSession(session);
    }
    std::filesystem::remove(store);
    proxy.stop();
    blipProxy.stop();
    stopServer(server);
    stopServer(blipServer);
    return f;
}

} // namespace motionbench
