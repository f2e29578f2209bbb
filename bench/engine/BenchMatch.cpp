#include "bench/engine/BenchMatch.h"

#include "bench/engine/PacedGame.h"
#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Store.h"
#include "net/Client.h"
#include "net/Room.h"
#include "protocol/RoomMessages.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/match/GameRoom.h"
#include "scenes/match/HelloWorld.h"
#include "schema/State.h"

#include <cstdio>
#include <map>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace motionbench {

pid_t startServer(const std::string& binary, const std::vector<std::string>& args, int port, const std::string& log)
{
    std::fflush(nullptr); // the child must not write our buffered output a second time
    const pid_t server = fork();
    if (server == 0) {
        const char* out = log.empty() ? "/dev/null" : log.c_str();
        std::freopen(out, "a", stdout);
        std::freopen(out, "a", stderr);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (server < 0)
        return -1;
    for (int i = 0; i < 100 && !answers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return server;
}

void stopServer(pid_t server)
{
    if (server <= 0)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

HelloWorld* startMatch(engine::HeadlessSession& s, PacedGame& game, std::string& problem, double nameSeconds)
{
    Room<State>* joined = nullptr;
    std::string error;
    bool answered = false;
    ConfigUtil::newClient()->create<State>("state_handler", nullptr, [&](std::string e, Room<State>* room) {
        answered = true;
        error = e;
        joined = room;
    });
    if (!game.until([&] { return answered; }, 10) || !joined) {
        problem = "no room: " + error;
        return nullptr;
    }
    ConfigUtil::setRoom(joined);
    joined->send(std::map<std::string, std::string>{{protocol::client_key::kName, "Bench"}});
    s.run(GameRoom::createScene());
    game.until([] { return false; }, nameSeconds);
    joined->send(std::map<std::string, float>{{protocol::client_key::kStartGame, 1.0f}});
    HelloWorld* scene = nullptr;
    if (!game.until(
            [&] {
                scene = dynamic_cast<HelloWorld*>(s.scene());
                return scene && scene->ownAnimal && scene->ownPlayer;
            },
            10)) {
        problem = "the match did not start";
        return nullptr;
    }
    game.until([] { return false; }, 0.5);
    return scene;
}

void endGameSession(engine::HeadlessSession& s)
{
    engine::setLogSink(nullptr);
    s.run(engine::Scene::create());
    ConfigUtil::releaseSession();
    engine::MainQueue::instance().clear();
    engine::Store::destroyInstance();
}

} // namespace motionbench
