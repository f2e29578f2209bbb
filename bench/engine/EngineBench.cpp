// bench-engine: drawing cost of a busy headless frame, and the CPU an idle window uses.
//
// headless_frame_ms: a full-screen background, 60 sprites and 10 labels at 720 x 1280,
// drawn by the headless backend (median over many frames, one core).
// idle_cpu_percent: the window backend under Xvfb (started here when no display is
// set) running the normal application loop at 60 frames a second with nothing moving;
// our process's CPU time over wall time.
// drawn_step_max_px, drag_to_drawn_move_ms: the own animal in real matches against the
// reference server (bench/engine/MatchMotion.h).
#include "engine/ui/Application.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Director.h"
#include "engine/ui/Headless.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/View.h"
#ifdef BURROW_MOTION_BENCH
#include "bench/engine/MatchMotion.h"
#endif
#ifdef BURROW_NETWORK_BENCH
#include "bench/engine/NetworkMotion.h"
#endif

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string benchDir;

void writePng(const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b, Uint8 a, bool cutCorner = true)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, a));
    // A transparent corner so the sprites really blend (backgrounds are opaque JPEGs).
    SDL_Rect corner{0, 0, w / 3, h / 3};
    if (cutCorner)
        SDL_FillRect(s, &corner, SDL_MapRGBA(s->format, 0, 0, 0, 0));
    IMG_SavePNG(s, (benchDir + "/" + name).c_str());
    SDL_FreeSurface(s);
}

std::string fontFile()
{
    const std::string game = std::string(BURROW_SOURCE_ROOT) + "/assets/fonts/GochiHand-Regular.ttf";
    if (fs::exists(game))
        return game;
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// The benchmark scene: background, 60 sprites in a grid, 10 labels.
Scene* busyScene()
{
    Scene* scene = Scene::create();
    Sprite* bg = Sprite::create("bg.png");
    bg->setPosition(720, 1136);
    scene->addChild(bg);
    for (int i = 0; i < 60; ++i) {
        Sprite* s = Sprite::create(i % 2 ? "animal.png" : "item.png");
        s->setPosition(float(150 + (i % 6) * 230), float(250 + (i / 6) * 190));
        scene->addChild(s);
    }
    for (int i = 0; i < 10; ++i) {
        Label* l = Label::createWithTTF("Label number " + std::to_string(i), fontFile(), 60);
        l->setColor(Color3B(82, 71, 48));
        l->setPosition(720, float(200 + i * 200));
        scene->addChild(l);
    }
    return scene;
}

std::vector<double> frameMs;

void BM_HeadlessFrame(benchmark::State& state)
{
    HeadlessSession session(720, 1280);
    session.run(busyScene());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        session.director()->drawFrame();
        // The software renderer batches: reading one pixel makes it finish the frame.
        benchmark::DoNotOptimize(session.director()->getView()->readPixel(0, 0));
        frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Starts Xvfb on a free display when none is set; returns its pid (0 when not started).
pid_t ensureDisplay()
{
    if (const char* d = std::getenv("DISPLAY"); d && *d)
        return 0;
    for (int n = 90; n < 140; ++n) {
        const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (fs::exists(sock) || fs::exists(lock))
            continue;
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string disp = ":" + std::to_string(n);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", disp.c_str(), "-screen", "0", "1024x1400x24", "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(sock); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(sock)) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
        return pid;
    }
    return -1;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs the normal loop with an unchanging scene; measures from 1 s to 5 s (after the
// first frames have uploaded the textures), then ends the loop.
class IdleApp : public Application {
public:
    bool applicationDidFinishLaunching() override
    {
        Director* d = Director::getInstance();
        View* view = View::create("BurrowRun bench");
        if (!view || view->isHeadless())
            return false;
        window = true;
        d->setView(view);
        view->setDesignResolutionSize(1440, 2272, ResolutionPolicy::Cover);
        d->setAnimationInterval(1.0f / 60);
        d->runWithScene(busyScene());
        d->getScheduler()->scheduleOnce(
            [this] {
                cpu0 = processCpuSeconds();
                wall0 = wallNow();
            },
            1.0f);
        d->getScheduler()->scheduleOnce(
            [this] {
                cpu1 = processCpuSeconds();
                wall1 = wallNow();
                Director::getInstance()->end();
            },
            5.0f);
        return true;
    }
    bool window = false;
    double cpu0 = 0, cpu1 = 0, wall0 = 0, wall1 = 0;
};

double idleCpuPercent()
{
    const pid_t xvfb = ensureDisplay();
    if (xvfb < 0)
        return -1;
    double percent = -1;
    {
        IdleApp app;
        RunOptions o;
        o.headless = false;
        o.maxSeconds = 10;
        if (app.run(o) == 0 && app.window && app.wall1 > app.wall0)
            percent = 100.0 * (app.cpu1 - app.cpu0) / (app.wall1 - app.wall0);
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return percent;
}

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/bench-engine-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    benchDir = pattern;
    writePng("bg.png", 1440, 2272, 120, 170, 90, 255, false);
    writePng("animal.png", 160, 160, 200, 120, 60, 255);
    writePng("item.png", 90, 90, 230, 60, 60, 255);
    Assets::setRoot(benchDir);

    // BURROW_BENCH_ENGINE_ONLY=blip runs only the network drops (with
    // BURROW_BENCH_SERVER_LOG=FILE the server's log goes to FILE).
    const char* onlyVar = std::getenv("BURROW_BENCH_ENGINE_ONLY");
    const std::string only = onlyVar ? onlyVar : "";
    const char* serverLogVar = std::getenv("BURROW_BENCH_SERVER_LOG");
    const std::string serverLog = serverLogVar ? serverLogVar : "";
    if (!only.empty() && only != "blip") {
        std::fprintf(stderr, "BURROW_BENCH_ENGINE_ONLY: only \"blip\" is known\n");
        return 2;
    }
    const bool blipsOnly = only == "blip";

    if (!blipsOnly) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    if (!frameMs.empty()) {
        std::sort(frameMs.begin(), frameMs.end());
        std::printf("FIGURE headless_frame_ms %.3f ms\n", frameMs[frameMs.size() / 2]);
    }
    if (!blipsOnly) {
        const double idle = idleCpuPercent();
        if (idle >= 0)
            std::printf("FIGURE idle_cpu_percent %.2f percent\n", idle);
        else
            std::printf("# idle_cpu_percent not measured: no display and no Xvfb\n");
    }
    fs::remove_all(benchDir);

#ifdef BURROW_MOTION_BENCH
    const std::string root = BURROW_SOURCE_ROOT;
    if (!blipsOnly) {
        const motionbench::Figures m = motionbench::measure(BURROW_SERVER_BINARY, root + "/maps", root + "/assets");
        if (m.measured) {
            std::printf("# %d matches, %ld frames of walking; reported positions jump up to %.2f px per frame\n",
                        m.matches, m.frames, m.reportedStepMaxPx);
            std::printf("FIGURE drawn_step_max_px %.2f px\n", m.drawnStepMaxPx);
            std::printf("FIGURE drag_to_drawn_move_ms %.1f ms\n", m.dragToDrawnMoveMs);
            std::printf("# drag_to_drawn_move_ms over the matches: %.1f to %.1f ms\n", m.dragToDrawnMoveMinMs,
                        m.dragToDrawnMoveMaxMs);
        } else {
            std::printf("# drawn_step_max_px, drag_to_drawn_move_ms not measured: %s\n", m.problem.c_str());
        }
    }
#endif
#ifdef BURROW_NETWORK_BENCH
    // Through the netem proxy at a 150 ms round trip (distances in design units).
    const motionbench::NetworkFigures n =
        motionbench::measureNetwork(BURROW_SERVER_BINARY, root + "/maps", root + "/assets", blipsOnly, serverLog);
    if (!blipsOnly) {
        if (n.ownMeasured) {
            std::printf("# %d matches (%d on the maze), %ld corrections measured on the maze\n", n.matches,
                        n.mazeMatches, n.corrections);
            std::printf("FIGURE own_drag_to_drawn_ms_rtt150 %.1f ms\n", n.dragToDrawnMs);
            std::printf("FIGURE own_correction_px_p99_rtt150 %.2f units\n", n.correctionP99);
        } else {
            std::printf("# own_drag_to_drawn_ms_rtt150, own_correction_px_p99_rtt150 not measured: %s\n",
                        n.problem.c_str());
        }
        if (n.othersMeasured)
            std::printf("FIGURE others_step_max_px_jitter %.2f units\n", n.othersStepMax);
        else
            std::printf("# others_step_max_px_jitter not measured: %s\n", n.problem.c_str());
    }
    if (n.blipMeasured && n.blipsRedone > 0)
        std::printf("# %d drops started again in a new match: the match had ended before the drop\n", n.blipsRedone);
    if (n.blipMeasured)
        std::printf("FIGURE blip_rejoined_percent %.0f percent\n", 100.0 * n.rejoined / n.blips);
    else
        std::printf("# blip_rejoined_percent not measured: %s\n", n.problem.c_str());
    for (const std::string& t : n.failedTries)
        std::printf("# blip %s\n", t.c_str());
#endif
    return 0;
}
