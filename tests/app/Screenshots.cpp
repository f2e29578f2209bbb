// burrowrun-screenshots: drives the game headless against a scripted peer and writes a
// screenshot of every scene, on every screen shape the game supports, into
// OUT_DIR/WIDTHxHEIGHT/. Each scene's layout is checked as it is shot (LayoutCheck):
// every problem is printed, and once every scene of every size was shot the total as
// "FIGURE layout_problems N".
//   burrowrun-screenshots OUT_DIR [--check]
// With --check the exit status is 1 when there is any layout problem.
#include "tests/app/GameHarness.h"
#include "tests/app/LayoutCheck.h"

#include "engine/ui/Ads.h"
#include "engine/ui/Director.h"
#include "engine/ui/Store.h"
#include "net/Room.h"
#include "rules/BuiltinMaps.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/SceneKit.h"
#include "scenes/match/GameOver.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "scenes/match/MatchSummary.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/HowToPlay.h"
#include "scenes/menus/JoinGame.h"
#include "scenes/menus/NewGame.h"
#include "scenes/menus/Setting.h"
#include "schema/State.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

using namespace statebytes;

namespace {

// Portrait phones from 16:9 to 20:9, a tablet, and two landscape screens.
const struct {
    int w, h;
} kSizes[] = {{1080, 1920}, {360, 640}, {1080, 2400}, {768, 1024}, {1280, 720}, {844, 390}};

std::string outDir;
std::string sizeDir;
int width = 1080, height = 1920;
int failures = 0;
int shots = 0;
int layoutProblems = 0;

void shot(GameHarness& h, const std::string& name)
{
    const std::string file = outDir + "/" + sizeDir + "/" + name + ".png";
    if (h.session().screenshot(file)) {
        std::cout << "wrote " << file << std::endl;
        ++shots;
    } else {
        std::cerr << "could not write " << file << std::endl;
        ++failures;
    }
    for (const std::string& p : layoutcheck::problems(h.session().scene())) {
        std::cout << "layout " << sizeDir << " " << name << ": " << p << std::endl;
        ++layoutProblems;
    }
}

Record roomState()
{
    Record state;
    state
        .map(S::players,
             {entry("a", player(1, 0, "Ann", "s1", 720, 1500)), entry("b", player(3, 1, "Bob", "s2", 400, 900)),
              entry("c", player(5, 3, "Cat", "s3", 1000, 700))})
        .flag(S::isPrivate, true)
        .num(S::lionCatchCountdownTime, -1);
    return state;
}

void menus()
{
    GameHarness h(width, height);
    engine::Store::getInstance()->setStringForKey("name", "Ann");
    auto& s = h.session();
    s.run(Home::createScene());
    s.advance(1.2f);
    shot(h, "home");

    s.tap(720, 1293);
    h.waitScene("NewGame");
    s.tap(1070, 1405);
    s.advance(0.2f);
    shot(h, "create-room");

    const auto back = scenekit::topLeftButtonPosition();
    s.tap(back.x, back.y);
    h.waitScene("Home");
    s.tap(720, 1536);
    h.waitScene("JoinGame");
    s.tap(720, 930);
    s.type("xkprtm");
    s.advance(0.2f);
    shot(h, "join-room");

    s.tap(back.x, back.y);
    h.waitScene("Home");
    s.tap(720, 1060);
    h.waitScene("HowToPlay");
    // Let the home menu's ad banner run out so the pages show whole.
    for (int i = 0; i < 50 && engine::Ads::isBannerShown(); ++i)
        s.advance(0.1f);
    for (int page = 1; page <= 4; ++page) {
        s.advance(0.1f);
        shot(h, "how-to-play-" + std::to_string(page));
        if (page < 4) {
            s.tap(720, 600);
            h.pumpUntil([&] { return s.sceneName() == "HowToPlay" && ConfigUtil::howToPlayPage == page + 1; });
        }
    }
}

void waitingRoom()
{
    GameHarness h(width, height);
    if (!h.joinDirect("XKPRTM", "s1")) {
        ++failures;
        return;
    }
    h.session().run(GameRoom::createScene());
    h.sendState(roomState());
    h.session().advance(0.2f);
    shot(h, "waiting-room");
}

void game(int mapType, const std::string& name, bool items)
{
    GameHarness h(width, height);
    if (!h.joinDirect("r1", "s1")) {
        ++failures;
        return;
    }
    // The match as it starts: everyone on a spawn point of the map.
    const auto& spawns = rules::builtinMaps().get(mapType).spawns();
    auto at = [&](std::size_t i) { return spawns[i % spawns.size()]; };
    Record state;
    state
        .map(S::players, {entry("a", player(1, 0, "Ann", "s1", at(0).x, at(0).y)),
                          entry("b", player(3, 1, "Bob", "s2", at(1).x, at(1).y)),
                          entry("c", player(5, 3, "Cat", "s3", at(2).x, at(2).y))})
        .flag(S::isPrivate, true);
    state.num(S::mapType, static_cast<float>(mapType)).num(S::countdownTime, 125).num(S::lionCatchCountdownTime, 4);
    h.sendState(state);
    h.session().run(HelloWorld::createScene());
    if (items) {
        Record add;
        add.map(S::mushrooms, {entry("m1", mushroom(1, 300, 1300)), entry("m2", mushroom(2, 1100, 1500)),
                               entry("m3", mushroom(3, 600, 600)), entry("m4", mushroom(4, 900, 1100))});
        Record pill;
        pill.flag(P::havePill, true);
        add.map(S::players, {entry("a", pill)});
        h.sendPatch(add);
    }
    Record countdown;
    countdown.num(S::lionCatchCountdownTime, 3).num(S::countdownTime, 124);
    h.sendPatch(countdown);
    h.session().advance(0.3f);
    auto& s = h.session();
    s.down(720, 1000);
    s.move(600, 1000);
    s.advance(0.1f);
    shot(h, name);
    s.up(600, 1000);
    if (items) {
        // The own bear eats the mushroom at its feet, then is caught.
        Record food;
        food.map(S::mushrooms, {entry("m5", mushroom(1, at(0).x + 10, at(0).y - 20))});
        h.sendPatch(food);
        Record eaten;
        eaten.flag(M::isEat, true);
        Record eat;
        eat.map(S::mushrooms, {entry("m5", eaten)});
        h.sendPatch(eat);
        s.advance(0.3f);
        shot(h, name + "-pick-up");
        s.advance(3.0f);
        Record caught;
        caught.flag(P::isLionHelper, true);
        Record patch;
        patch.map(S::players, {entry("a", caught)});
        h.sendPatch(patch);
        s.advance(0.4f);
        shot(h, name + "-caught");
    }
    if (mapType == 0) {
        s.tap(280, 2025);
        h.waitScene("Setting");
        s.advance(0.1f);
        shot(h, "settings");
    }
}

void gameOver(bool win)
{
    GameHarness h(width, height);
    // The match's room is still joined: "Play again" shows beside HOME.
    if (!h.joinDirect("XKPRTM", "s1")) {
        ++failures;
        return;
    }
    h.sendState(roomState());
    ConfigUtil::isWin = win;
    MatchSummary& m = lastMatchSummary();
    m = MatchSummary{};
    m.known = true;
    m.end = win ? MatchEnd::AnimalsGotAway : MatchEnd::LionCaughtEveryone;
    auto row = [](const char* name, int animal, int seat, bool lion, bool helper, bool won, bool own) {
        MatchEntry e;
        e.name = name, e.animal = animal, e.seat = seat, e.lion = lion, e.helper = helper, e.won = won, e.own = own;
        return e;
    };
    if (win) // the clock ran out: the free animals won
        m.players = {row("Ann", 4, 0, true, false, false, false), row("Bob", 3, 1, false, false, true, true),
                     row("Cat", 5, 2, false, true, false, false), row("Dan", 1, 3, false, false, true, false)};
    else // all caught; Cat caught Dan as a helper
        m.players = {row("Ann", 4, 0, true, false, true, false), row("Bob", 3, 1, false, true, false, true),
                     row("Cat", 5, 2, false, true, true, false), row("Dan", 1, 3, false, true, false, false)};
    h.session().run(GameOver::createScene());
    h.session().advance(2.2f);
    shot(h, win ? "game-over-won" : "game-over-lost");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: burrowrun-screenshots OUT_DIR\n";
        return 2;
    }
    outDir = argv[1];
    const bool check = argc > 2 && std::string(argv[2]) == "--check";
    constexpr int kShotsPerSize = 16;
    for (const auto& size : kSizes) {
        width = size.w;
        height = size.h;
        sizeDir = std::to_string(width) + "x" + std::to_string(height);
        std::filesystem::create_directories(outDir + "/" + sizeDir);
        menus();
        waitingRoom();
        game(0, "game-maze", false);
        game(2, "game-map2-items", true);
        game(3, "game-map3", false);
        gameOver(true);
        gameOver(false);
    }
    // The figure stands only for the whole tour: every scene of every size shot.
    const int expected = kShotsPerSize * static_cast<int>(std::size(kSizes));
    if (failures == 0 && shots == expected)
        std::cout << "FIGURE layout_problems " << layoutProblems << std::endl;
    else
        std::cerr << "screenshots: " << shots << " of " << expected << " shots made; no figure" << std::endl;
    if (failures != 0 || shots != expected)
        return 1;
    return check && layoutProblems > 0 ? 1 : 0;
}
