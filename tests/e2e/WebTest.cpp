// The browser client in a real browser: headless chromium loads the page from our
// server (built by ./burrow web into build-web/) on a 360 x 640 phone viewport with
// touch, and plays against the real server and native headless clients.
#include "tests/e2e/Browser.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/Relay.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace e2e;

namespace {

constexpr int kWidth = 360, kHeight = 640;

std::string webDir()
{
    const char* src = std::getenv("BURROW_SOURCE_DIR");
    return std::string(src ? src : ".") + "/build-web";
}

// Skips the test when this machine cannot build the browser client at all.
#define SKIP_WITHOUT_EMSCRIPTEN()                                                                                      \
    do {                                                                                                               \
        if (!std::filesystem::exists(webDir() + "/index.html") && std::system("command -v emcc >/dev/null 2>&1") != 0) \
            GTEST_SKIP() << "emscripten is not installed, so there is no browser client to test";                      \
    } while (0)

// Why the browser tests cannot run here, or "".
std::string webProblem()
{
    if (std::string p = Browser::problem(); !p.empty())
        return p;
    if (!std::filesystem::exists(webDir() + "/index.html"))
        return webDir() + " is missing (./burrow web builds it)";
    return LocalMatch::clientProblem();
}

// Design units (1440 x 2272, y up, contained whole in the viewport) -> CSS pixels.
struct Point {
    double x, y;
};
Point css(double designX, double designY)
{
    const double scale = std::min(kWidth / 1440.0, kHeight / 2272.0);
    const double originX = (1440.0 - kWidth / scale) / 2, originY = (2272.0 - kHeight / scale) / 2;
    return {(designX - originX) * scale, (2272.0 - originY - designY) * scale};
}

void tapDesign(BrowserPage& page, double x, double y)
{
    const Point p = css(x, y);
    page.tap(p.x, p.y);
}

// A page of the game on a phone viewport, loaded from the server.
struct WebPlayer {
    WebPlayer(const LocalMatch& m, const std::string& query = "") : browser(m.dir())
    {
        page = browser.openPage();
        page->phone(kWidth, kHeight);
        page->navigate(m.page() + query);
    }
    std::string log() const
    {
        std::string out = "--- browser console ---\n";
        for (const std::string& line : page->console())
            out += line + "\n";
        return out;
    }
    Browser browser;
    std::unique_ptr<BrowserPage> page;
};

// The document's visibility, as the browser reports a tab going to the background
// and coming back (headless chromium has no other tabs to switch to).
void setHidden(BrowserPage& page, bool hidden)
{
    const std::string h = hidden ? "true" : "false";
    page.eval("Object.defineProperty(document, 'hidden', {value: " + h +
              ", configurable: true});"
              "Object.defineProperty(document, 'visibilityState', {value: '" +
              std::string(hidden ? "hidden" : "visible") +
              "', configurable: true});"
              "document.dispatchEvent(new Event('visibilitychange')); true");
}

// RGBA pixels of a PNG (SDL_image), or empty.
std::vector<std::uint8_t> pixels(const std::string& png, int& w, int& h)
{
    SDL_RWops* rw = SDL_RWFromConstMem(png.data(), int(png.size()));
    SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!loaded)
        return {};
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return {};
    w = rgba->w;
    h = rgba->h;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy_n(static_cast<std::uint8_t*>(rgba->pixels) + y * rgba->pitch, w * 4,
                    out.data() + std::size_t(y) * w * 4);
    SDL_FreeSurface(rgba);
    return out;
}

// Mean difference per colour channel (of 255) of two PNGs of one size; -1 when they
// cannot be compared.
double meanDifference(const std::string& pngA, const std::string& pngB)
{
    int aw = 0, ah = 0, bw = 0, bh = 0;
    const auto a = pixels(pngA, aw, ah);
    const auto b = pixels(pngB, bw, bh);
    if (a.empty() || b.empty() || aw != bw || ah != bh)
        return -1;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(a[i + c]) - int(b[i + c]));
    return sum / (double(aw) * ah * 3);
}

// Waits until the page's picture holds still (two screenshots half a second apart
// barely differ) and returns the last screenshot. A scene's entrance runs on the
// page's frame clock, and a frame slower than a quarter second advances it by one
// nominal step only, so on a loaded machine an entrance can last many times its
// nominal length. Bounded: after 60 s the latest screenshot is returned as it is.
std::string settledScreenshot(BrowserPage& page)
{
    std::string last = page.screenshot();
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(500ms);
        std::string next = page.screenshot();
        const double d = meanDifference(last, next);
        last = std::move(next);
        if (d >= 0 && d < 0.5)
            break;
    }
    return last;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The home menu in the browser looks like the native headless one of the same size.
TEST(WebTest, PageLoadsFromTheServerAndShowsTheHomeMenu)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    WebPlayer web(m);
    ASSERT_NE(web.page->waitConsole("WebLoop: scene Home", 60s), "") << web.log() << tail(web.browser.process());
    // The loading bar is gone once the game runs.
    EXPECT_EQ(web.page->eval("document.getElementById('burrow-loading').style.display"), "none");
    std::this_thread::sleep_for(2s);
    const std::string browserShot = settledScreenshot(*web.page); // the first scene's entrance has settled

    const std::string nativeFile = m.dir() + "/native-home.png";
    Process& native = m.client(
        "Native", {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--script",
                   m.script("home.script", "wait-scene Home 20\nwait 2\nscreenshot " + nativeFile + "\nquit\n")});
    ASSERT_EQ(native.wait(60s), 0) << tail(native);

    int bw = 0, bh = 0, nw = 0, nh = 0;
    const auto b = pixels(browserShot, bw, bh);
    const auto n = pixels(readFile(nativeFile), nw, nh);
    ASSERT_FALSE(b.empty());
    ASSERT_FALSE(n.empty());
    ASSERT_EQ(bw, nw);
    ASSERT_EQ(bh, nh);
    // Mean difference per colour channel: filtering and the statistics overlay differ
    // a little; another scene or a blank canvas differs by far more.
    double sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(b[i + c]) - int(n[i + c]));
    const double mean = sum / (double(bw) * bh * 3);
    std::printf("browser vs native home menu: mean difference %.2f of 255 per channel\n", mean);
    EXPECT_LT(mean, 12.0) << "browser and native home menus differ (mean " << mean << " per channel)";
    std::ofstream(m.dir() + "/browser-home.png", std::ios::binary) << browserShot;
}

// A friend's link opens the join screen with the room id filled in; the browser player
// and a native UI bot play the private match to its end; the tab going to the
// background and back in the middle rejoins the same seat.
TEST(WebTest, BrowserPlayerAndNativeBotPlayAPrivateMatch)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    // The lion waits out a long countdown, so the match cannot end by a catch before the
    // tab has gone to the background and back.
    LocalMatch m({.matchSeconds = 18, .lionCountdown = 10, .web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = m.client("Ann", bot("Ann", "create-private", {"--bot-players", "2", "--bot-alone", "120"}));
    const std::string roomLine = LocalMatch::waitLine(ann, "BOT Ann: room ");
    ASSERT_NE(roomLine, "") << tail(ann);
    const std::string roomId = roomLine.substr(std::string("BOT Ann: room ").size());

    WebPlayer web(m, "?room=" + roomId);
    BrowserPage& page = *web.page;
    ASSERT_NE(page.waitConsole("WebLoop: scene JoinGame", 60s), "") << web.log();
    std::this_thread::sleep_for(1s);
    settledScreenshot(page);    // the fields are in place before the taps
    tapDesign(page, 720, 1658); // the name field: its keyboard opens
    page.type("Webby");
    tapDesign(page, 720, 680); // join the room whose id the link filled in
    ASSERT_NE(page.waitConsole("WebLoop: scene GameRoom", 30s), "") << web.log();
    ASSERT_NE(page.waitConsole("WebLoop: scene HelloWorld", 60s), "") << web.log() << tail(ann);

    // The phone's tab goes to the background and comes back during the match.
    std::this_thread::sleep_for(2s);
    std::ofstream(m.dir() + "/browser-game.png", std::ios::binary) << page.screenshot();
    // The player steers with a finger, as on a phone.
    for (int i = 0; i < 3; ++i) {
        const Point from = css(720, 1100), to = css(i % 2 ? 420 : 1020, i == 1 ? 1400 : 900);
        page.drag(from.x, from.y, to.x, to.y, 8);
    }
    const std::size_t before = page.console().size();
    setHidden(page, true);
    ASSERT_NE(page.waitConsole("WebLoop: the page is hidden", 10s, before), "") << web.log();
    std::this_thread::sleep_for(1s);
    setHidden(page, false);
    const std::string rejoin = page.waitConsole("Connecting..." + roomId + " ", 10s, before);
    EXPECT_NE(rejoin, "") << web.log();

    ASSERT_NE(page.waitConsole("WebLoop: scene GameOver", 90s), "") << web.log() << tail(ann);
    EXPECT_EQ(ann.wait(120s), 0) << tail(ann);
    EXPECT_EQ(ann.lines("BOT Ann: start with 2 players").size(), 1u) << tail(ann);
    EXPECT_EQ(ann.lines("BOT Ann: result ").size(), 1u) << tail(ann);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(page.count("WebLoop: scene GameOver"), 1u) << web.log();
    EXPECT_EQ(page.count("JOIN ERROR! "), 0u) << web.log();
}

// The name typed in the browser (a public join keeps it) is still there after a reload;
// the first tap also opens the sound output.
TEST(WebTest, NameSurvivesAReload)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    WebPlayer web(m);
    BrowserPage& page = *web.page;
    ASSERT_NE(page.waitConsole("WebLoop: scene Home", 60s), "") << web.log();
    settledScreenshot(page); // the menu is in place before the tap
    // Sound waits for the first tap, as browsers require, and starts with it.
    EXPECT_EQ(page.count("MixerAudio: sound output open"), 0u) << web.log();
    tapDesign(page, 720, 1536); // join game
    ASSERT_NE(page.waitConsole("WebLoop: scene JoinGame", 20s), "") << web.log();
    EXPECT_EQ(page.count("MixerAudio: sound output open"), 1u) << web.log();
    EXPECT_EQ(page.count("UNCAUGHT"), 0u) << web.log();
    std::this_thread::sleep_for(1500ms);
    settledScreenshot(page);    // the fields are in place before the taps
    tapDesign(page, 720, 1658); // the name field
    page.type("Webby");
    tapDesign(page, 720, 1400); // join a public room
    ASSERT_NE(page.waitConsole("WebLoop: scene GameRoom", 30s), "") << web.log();

    page.reload();
    const std::size_t reloaded = page.console().size();
    ASSERT_NE(page.waitConsole("WebLoop: scene Home", 60s, reloaded), "") << web.log();
    const nlohmann::json stored =
        nlohmann::json::parse(page.eval("JSON.stringify(Object.values(localStorage))").get<std::string>());
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    const nlohmann::json values = nlohmann::json::parse(stored[0].get<std::string>(), nullptr, false);
    EXPECT_EQ(values.value("name", ""), "Webby") << stored.dump();
}

// With the server gone after the page loaded, joining shows the game's message box.
TEST(WebTest, RefusedServerGivesTheMessageBox)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    WebPlayer web(m);
    BrowserPage& page = *web.page;
    ASSERT_NE(page.waitConsole("WebLoop: scene Home", 60s), "") << web.log();
    m.server().kill(SIGKILL);
    m.server().wait(10s);
    std::this_thread::sleep_for(1s);
    settledScreenshot(page);    // the menu is in place before the tap
    tapDesign(page, 720, 1536); // join game
    ASSERT_NE(page.waitConsole("WebLoop: scene JoinGame", 20s), "") << web.log();
    std::this_thread::sleep_for(1500ms);
    settledScreenshot(page);   // the fields are in place before the taps
    tapDesign(page, 720, 930); // the room id field
    page.type("ABCDEF");
    tapDesign(page, 720, 680); // join
    // The game's own box, drawn in the canvas, also prints its text.
    ASSERT_NE(page.waitConsole("MESSAGE BOX: The game server cannot be reached.", 30s), "") << web.log();
    EXPECT_EQ(page.count("MESSAGE BOX: "), 1u) << web.log();
}

// A browser without WebGL or without WebAssembly gets a page that says what is missing
// instead of a black one.
TEST(WebTest, ABrowserWithoutWebGlOrWebAssemblyIsToldWhatIsMissing)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    const std::pair<std::string, std::string> cases[] = {
        {"HTMLCanvasElement.prototype.getContext = function () { return null; };", "WebGL"},
        {"delete window.WebAssembly;", "WebAssembly"},
    };
    for (const auto& [takeAway, word] : cases) {
        std::filesystem::create_directories(m.dir() + "/" + word);
        Browser browser(m.dir() + "/" + word);
        auto page = browser.openPage();
        page->phone(kWidth, kHeight);
        page->call("Page.addScriptToEvaluateOnNewDocument", {{"source", takeAway}});
        page->navigate(m.page());
        ASSERT_TRUE(LocalMatch::until(
            [&] { return page->eval("document.body ? document.body.dataset.burrowState || '' : ''") == "unsupported"; },
            30s))
            << word;
        const std::string text = page->eval("document.getElementById('burrow-problem').innerText").get<std::string>();
        EXPECT_NE(text.find("cannot run in this browser"), std::string::npos) << text;
        EXPECT_NE(text.find("It needs " + word), std::string::npos) << text;
        EXPECT_EQ(page->eval("document.getElementById('burrow-loading').style.display"), "none");
    }
}

// A link whose room id cannot be one opens the join screen with a notice.
TEST(WebTest, AMalformedRoomLinkOpensJoinWithANotice)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    WebPlayer web(m, "?room=" + std::string(65, 'A'));
    ASSERT_NE(web.page->waitConsole("WebLoop: scene JoinGame", 60s), "") << web.log();
    EXPECT_NE(web.page->waitConsole("MESSAGE BOX: The room id in this link is not valid.", 20s), "") << web.log();
}

// A reload in the middle of a match takes the same seat back (its token kept in the
// tab's sessionStorage, never in the address) and plays the match to its end.
TEST(WebTest, AReloadMidMatchRejoinsTheSameSeat)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.matchSeconds = 30, .lionCountdown = 25, .web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    Process& ann = m.client("Ann", bot("Ann", "create-private", {"--bot-players", "2", "--bot-alone", "120"}));
    const std::string roomLine = LocalMatch::waitLine(ann, "BOT Ann: room ");
    ASSERT_NE(roomLine, "") << tail(ann);
    const std::string roomId = roomLine.substr(std::string("BOT Ann: room ").size());

    WebPlayer web(m, "?room=" + roomId);
    BrowserPage& page = *web.page;
    ASSERT_NE(page.waitConsole("WebLoop: scene JoinGame", 60s), "") << web.log();
    std::this_thread::sleep_for(1s);
    settledScreenshot(page);
    tapDesign(page, 720, 1658);
    page.type("Webby");
    tapDesign(page, 720, 680);
    ASSERT_NE(page.waitConsole("WebLoop: scene HelloWorld", 60s), "") << web.log() << tail(ann);
    const nlohmann::json seat = nlohmann::json::parse(
        page.eval("sessionStorage.getItem('burrowrun-seat') || '{}'").get<std::string>(), nullptr, false);
    ASSERT_TRUE(seat.is_object()) << web.log();
    const std::string token = seat.value("seatToken", "");
    EXPECT_FALSE(token.empty()) << seat.dump();

    std::this_thread::sleep_for(1s);
    page.reload();
    const std::size_t reloaded = page.console().size();
    EXPECT_NE(page.waitConsole("Connecting..." + roomId + " " + seat.value("sessionId", ""), 60s, reloaded), "")
        << web.log();
    ASSERT_NE(page.waitConsole("WebLoop: scene HelloWorld", 60s, reloaded), "") << web.log();
    EXPECT_EQ(page.eval("location.href").get<std::string>().find(token), std::string::npos);
    ASSERT_NE(page.waitConsole("WebLoop: scene GameOver", 90s, reloaded), "") << web.log() << tail(ann);
    EXPECT_EQ(ann.wait(120s), 0) << tail(ann);
    for (std::size_t i = reloaded; i < page.console().size(); ++i)
        EXPECT_EQ(page.console()[i].rfind("JOIN ERROR! ", 0), std::string::npos) << page.console()[i];
}

// After one visit the game starts with the server gone: the service worker's copy
// opens the menus, and joining says the server cannot be reached.
TEST(WebTest, TheGameStartsOfflineFromItsKeptCopy)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    WebPlayer web(m);
    BrowserPage& page = *web.page;
    ASSERT_NE(page.waitConsole("BurrowRun: every asset is loaded", 60s), "") << web.log();
    page.eval("navigator.serviceWorker.ready.then(function () { window.__burrowKept = true; }); true");
    ASSERT_TRUE(LocalMatch::until([&] { return page.eval("window.__burrowKept === true") == true; }, 30s)) << web.log();
    // What the browser needs to offer installing it (manifest, icons, worker).
    const nlohmann::json install = page.call("Page.getInstallabilityErrors");
    EXPECT_TRUE(install.value("installabilityErrors", nlohmann::json::array()).empty()) << install.dump();

    m.server().kill(SIGKILL);
    m.server().wait(10s);
    const std::size_t before = page.console().size();
    page.navigate(m.page());
    ASSERT_NE(page.waitConsole("WebLoop: scene Home", 60s, before), "") << web.log();
    std::this_thread::sleep_for(1s);
    settledScreenshot(page);
    tapDesign(page, 720, 1536); // join game
    ASSERT_NE(page.waitConsole("WebLoop: scene JoinGame", 20s, before), "") << web.log();
    std::this_thread::sleep_for(1500ms);
    settledScreenshot(page);
    tapDesign(page, 720, 930); // the room id field
    page.type("ABCDEF");
    tapDesign(page, 720, 680); // join
    EXPECT_NE(page.waitConsole("MESSAGE BOX: The game server cannot be reached.", 30s, before), "") << web.log();
}

// A download that breaks off in the middle (a phone's link failing) is resumed where it
// stopped with a Range request, the page says it is trying again, and the game's
// pictures come out whole.
TEST(WebTest, ACutDownloadResumesWhereItStopped)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    const std::string serverPage = m.page();
    Relay relay(std::stoi(serverPage.substr(serverPage.rfind(':') + 1)));
    relay.cutOnce("GET /rest.", 400000);
    Browser browser(m.dir());
    auto page = browser.openPage();
    page->phone(kWidth, kHeight);
    page->navigate("http://127.0.0.1:" + std::to_string(relay.port()) + "/");
    ASSERT_NE(page->waitConsole("BurrowRun: every asset is loaded", 90s), "");
    EXPECT_TRUE(relay.cut());
    EXPECT_NE(page->waitConsole("BurrowRun: loading rest.", 1s), "");
    bool resumed = false;
    for (std::string head : relay.requests()) {
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        resumed = resumed || (head.rfind("get /rest.", 0) == 0 && head.find("\r\nrange: bytes=") != std::string::npos);
    }
    std::string heads;
    for (const std::string& head : relay.requests())
        if (head.find("/rest.") != std::string::npos)
            heads += head.substr(0, head.find("\r\n\r\n")) + "\n--\n";
    EXPECT_TRUE(resumed) << heads;
    settledScreenshot(*page);
    tapDesign(*page, 720, 1536); // join game: its pictures are in the resumed package
    ASSERT_NE(page->waitConsole("WebLoop: scene JoinGame", 20s), "");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(page->count("Image: cannot load"), 0u);
    EXPECT_EQ(page->count("missing picture"), 0u);
}

// An answer past the HTTP client's 1 MiB cap is stopped as it arrives (here one with
// no declared length, read until the connection closes): the browser closes the
// connection soon after the first MiB instead of reading all of it, and the player's
// join fails with the cap's text.
TEST(WebTest, AnAnswerPastTheCapIsStoppedAsItArrives)
{
    SKIP_WITHOUT_EMSCRIPTEN();
    ASSERT_EQ(webProblem(), "");
    LocalMatch m({.web = webDir()});
    ASSERT_TRUE(m.serverUp()) << tail(m.server());
    const std::string serverPage = m.page();
    Relay relay(std::stoi(serverPage.substr(serverPage.rfind(':') + 1)));
    constexpr long long kMiB = 1 << 20;
    relay.answerOnce("POST /matchmake/",
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", 8 * kMiB);
    Browser browser(m.dir());
    auto page = browser.openPage();
    page->phone(kWidth, kHeight);
    page->navigate("http://127.0.0.1:" + std::to_string(relay.port()) + "/?room=ABCDEF");
    ASSERT_NE(page->waitConsole("WebLoop: scene JoinGame", 60s), "");
    std::this_thread::sleep_for(1s);
    settledScreenshot(*page);    // the fields are in place before the taps
    tapDesign(*page, 720, 1658); // the name field
    page->type("Capped");
    tapDesign(*page, 720, 680); // join
    const std::string error = page->waitConsole("JOIN ERROR! ", 30s);
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
    ASSERT_TRUE(LocalMatch::until([&] { return relay.answerDone(); }, 30s));
    EXPECT_GT(relay.answered(), kMiB);
    EXPECT_LT(relay.answered(), 3 * kMiB) << "the browser read on past the cap";
}
