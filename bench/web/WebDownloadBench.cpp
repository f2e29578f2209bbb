// bench-web: the browser client as a phone player meets it, in headless chromium
// driven over its DevTools protocol with the protocol's network and CPU throttling.
//
// The real server serves build-web/ (./burrow web); the browser reaches it through a
// relay of this program that counts every byte the server sends, so a repeat visit's
// bytes are what crossed the socket, whatever the browser's caches or its service
// worker did. The first visit's bytes until the home menu are the page's own count
// (DevTools) at that moment: the browser reads its socket ahead of its throttle. The
// phone is 390 x 844 CSS pixels at density 3.
//
// - First visit on slow 4G (1.6 Mbit/s down, 750 kbit/s up, 150 ms, CPU 4x slower):
//   web_first_visit_kb (sent until the home menu is drawn), web_home_ms_slow4g (page
//   opened to home menu), web_game_ready_ms_slow4g (to the match's assets loaded: the
//   other menus' and the match's pictures and sounds; the how-to-play pages come after).
// - The same browser opens the page again: web_repeat_visit_kb.
// - A match against the server's bots with the CPU 4x slower: web_match_fps_cpu4x
//   (frames the page drew per second over 5 s, printed only while the match ran the
//   whole time).
// - A fresh browser at 400 kbit/s, 150 ms: web_download_400kbit_ok (1 when every
//   asset arrived within 4 minutes).
#include "tests/e2e/Browser.h"
#include "tests/e2e/LocalMatch.h"
#include "tests/e2e/Relay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 390, kHeight = 844;
constexpr double kDensity = 3;

void phone(BrowserPage& page)
{
    page.call("Emulation.setDeviceMetricsOverride",
              {{"width", kWidth}, {"height", kHeight}, {"deviceScaleFactor", kDensity}, {"mobile", true}});
    page.call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
    page.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    page.call("Network.enable");
}

// kbit/s down and up, latency in ms (0: no throttling).
void network(BrowserPage& page, double downKbit, double upKbit, double latencyMs)
{
    page.call("Network.emulateNetworkConditions", {{"offline", false},
                                                   {"latency", latencyMs},
                                                   {"downloadThroughput", downKbit > 0 ? downKbit * 1000 / 8 : -1},
                                                   {"uploadThroughput", upKbit > 0 ? upKbit * 1000 / 8 : -1}});
}

void cpu(BrowserPage& page, double rate) { page.call("Emulation.setCPUThrottlingRate", {{"rate", rate}}); }

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Design units (1440 x 2272, y up, contained whole in the viewport) -> CSS pixels.
void tapDesign(BrowserPage& page, double x, double y)
{
    const double scale = std::min(kWidth / 1440.0, kHeight / 2272.0);
    const double originX = (1440.0 - kWidth / scale) / 2, originY = (2272.0 - kHeight / scale) / 2;
    page.tap((x - originX) * scale, (2272.0 - originY - y) * scale);
}

bool waitTrue(BrowserPage& page, const std::string& expression, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (page.eval(expression) == true)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

int run()
{
    const char* src = std::getenv("BURROW_SOURCE_DIR");
    const std::string web = std::string(src ? src : ".") + "/build-web";
    if (!std::filesystem::exists(web + "/index.html")) {
        std::fprintf(stderr, "bench-web: %s is missing (./burrow web builds it)\n", web.c_str());
        return 1;
    }
    if (const std::string p = Browser::problem(); !p.empty()) {
        std::fprintf(stderr, "bench-web: %s\n", p.c_str());
        return 1;
    }
    LocalMatch m({.matchSeconds = 40, .lionCountdown = 30, .web = web});
    if (!m.serverUp()) {
        std::fprintf(stderr, "bench-web: the server did not start\n");
        return 1;
    }
    const std::string serverPage = m.page();
    const int serverPort = std::stoi(serverPage.substr(serverPage.rfind(':') + 1));
    Relay relay(serverPort);
    const std::string page = "http://127.0.0.1:" + std::to_string(relay.port()) + "/";
    int failures = 0;

    {
        // First and repeat visit on slow 4G with the CPU 4x slower.
        std::filesystem::create_directories(m.dir() + "/first");
        Browser browser(m.dir() + "/first");
        auto tab = browser.openPage();
        phone(*tab);
        network(*tab, 1600, 750, 150);
        cpu(*tab, 4);
        relay.reset();
        const auto opened = Clock::now();
        tab->navigate(page);
        if (tab->waitConsole("WebLoop: scene Home", 120s).empty()) {
            std::fprintf(stderr, "bench-web: the home menu did not come on slow 4G\n");
            return 1;
        }
        const double homeMs = msSince(opened);
        const std::string marks = tab->waitConsole("BurrowRun: start (ms): ", 1s);
        // What the page had received when the menu was drawn (the relay's count runs
        // ahead: the browser buffers what its throttle has not let through yet).
        long long homeBytes = 0;
        for (std::size_t i = 0; i < tab->console().size(); ++i)
            if (tab->console()[i].rfind("WebLoop: scene Home", 0) == 0) {
                homeBytes = tab->networkBytesAt(i);
                break;
            }
        const bool ready = !tab->waitConsole("BurrowRun: the match's assets are loaded", 120s).empty();
        const double readyMs = msSince(opened);
        const long long readyBytes = tab->networkBytes();
        const bool all = !tab->waitConsole("BurrowRun: every asset is loaded", 120s).empty();
        std::printf("first visit: home menu after %.0f ms and %lld bytes; the match's assets after %.0f ms, %lld "
                    "bytes; every asset after %.0f ms, %lld bytes (%lld sent by the server)\n",
                    homeMs, homeBytes, readyMs, readyBytes, msSince(opened), tab->networkBytes(), relay.sent());
        std::printf("first visit: %s\n", marks.c_str());
        std::printf("FIGURE web_first_visit_kb %.1f\n", homeBytes / 1000.0);
        std::printf("FIGURE web_home_ms_slow4g %.0f\n", homeMs);
        if (ready && all)
            std::printf("FIGURE web_game_ready_ms_slow4g %.0f\n", readyMs);
        else
            ++failures;
        // The service worker keeps its copy before the second visit.
        tab->eval("navigator.serviceWorker && navigator.serviceWorker.ready.then(function () { window.__burrowKept = "
                  "true; }); true");
        const bool kept = waitTrue(*tab, "window.__burrowKept === true", 60s);
        relay.reset();
        const std::size_t before = tab->console().size();
        tab->navigate(page);
        const bool again = !tab->waitConsole("WebLoop: scene Home", 120s, before).empty();
        std::this_thread::sleep_for(3s); // anything the page still fetches after the menu
        std::printf("repeat visit: %lld bytes%s\n", relay.sent(), kept ? "" : " (no service worker)");
        if (again)
            std::printf("FIGURE web_repeat_visit_kb %.1f\n", relay.sent() / 1000.0);
        else
            ++failures;
    }
    {
        // A match against the bots, the CPU 4x slower.
        std::filesystem::create_directories(m.dir() + "/match");
        Browser browser(m.dir() + "/match");
        auto tab = browser.openPage();
        phone(*tab);
        tab->navigate(page);
        bool ok = !tab->waitConsole("WebLoop: scene Home", 60s).empty() &&
                  waitTrue(*tab, "document.body.dataset.burrowAssets === 'ready'", 60s);
        std::this_thread::sleep_for(2s);
        tapDesign(*tab, 720, 1293); // create room
        ok = ok && !tab->waitConsole("WebLoop: scene NewGame", 30s).empty();
        std::this_thread::sleep_for(2s);
        tapDesign(*tab, 720, 1190); // create
        ok = ok && !tab->waitConsole("WebLoop: scene GameRoom", 30s).empty();
        std::this_thread::sleep_for(2s);
        tapDesign(*tab, 720, 700); // start now: the server's bots take the other seats
        ok = ok && !tab->waitConsole("WebLoop: scene HelloWorld", 30s).empty();
        if (ok) {
            cpu(*tab, 4);
            std::this_thread::sleep_for(8s); // the density settles to what the frames allow
            tab->eval("window.__burrowFrames = 0; (function count() { window.__burrowFrames++; "
                      "requestAnimationFrame(count); })(); true");
            const auto start = Clock::now();
            std::this_thread::sleep_for(5s);
            const double frames = tab->eval("window.__burrowFrames").get<double>();
            const double fps = frames * 1000 / msSince(start);
            const bool stillPlaying = tab->count("WebLoop: scene GameOver") == 0;
            std::printf("match: %.1f frames a second at density %s\n", fps,
                        tab->eval("String(window.devicePixelRatio)").get<std::string>().c_str());
            if (stillPlaying)
                std::printf("FIGURE web_match_fps_cpu4x %.1f\n", fps);
            else
                ++failures;
        } else {
            std::fprintf(stderr, "bench-web: the match did not start\n");
            ++failures;
        }
    }
    {
        // The whole game at 400 kbit/s.
        std::filesystem::create_directories(m.dir() + "/slow");
        Browser browser(m.dir() + "/slow");
        auto tab = browser.openPage();
        phone(*tab);
        network(*tab, 400, 400, 150);
        const auto opened = Clock::now();
        tab->navigate(page);
        const bool ok = !tab->waitConsole("BurrowRun: every asset is loaded", 240s).empty();
        std::printf("400 kbit/s: %s after %.0f ms\n", ok ? "every asset loaded" : "not loaded", msSince(opened));
        std::printf("FIGURE web_download_400kbit_ok %d\n", ok ? 1 : 0);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-web: %s\n", e.what());
        return 1;
    }
}
