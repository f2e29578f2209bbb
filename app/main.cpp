// burrowrun: the desktop game. Parses the options, runs the native initialisation
// entry, and hands the application object to the engine's loop.
#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/NativeEntry.h"
#include "engine/ui/Director.h"
#include "protocol/RoomIds.h"
#include "scenes/kit/ConfigUtil.h"
#ifdef BURROWRUN_HAVE_BOT
#include "bot/BotMode.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef BURROWRUN_HAVE_BOT
    // The UI bot's switches are taken out first; the rest are the game's own.
    burrow::bot::BotOptions botOptions;
    std::string botError;
    if (!burrow::bot::parseFlags(args, botOptions, botError)) {
        std::cerr << "burrowrun: " << botError << "\n\n" << commandLineUsage() << burrow::bot::flagsUsage();
        return 2;
    }
    const std::string botUsage = burrow::bot::flagsUsage();
#else
    const std::string botUsage;
#endif
    CommandLineResult parsed = parseCommandLine(args, std::getenv("BURROWRUN_ENDPOINT"));
    if (!parsed.error.empty()) {
        std::cerr << "burrowrun: " << parsed.error << "\n\n" << commandLineUsage();
        return 2;
    }
    const GameOptions& options = parsed.options;
    if (options.help) {
        std::cout << commandLineUsage() << botUsage;
        return 0;
    }

    GameApplication* app = burrowrunNativeInit();
    ConfigUtil::endpoint = options.endpoint;
    ConfigUtil::pageUrl = options.pageUrl;
    ConfigUtil::startRoomId = options.roomId;
    if (options.hasRoomLink) {
        if (protocol::isLinkRoomId(options.roomLink))
            ConfigUtil::startRoomId = options.roomLink;
        else
            ConfigUtil::startNotice = ConfigUtil::kBadRoomLink;
    }
    ConfigUtil::showStats = options.stats;

    engine::RunOptions run;
    run.headless = options.headless;
    run.width = options.width;
    run.height = options.height;
    run.fitToDisplay = options.fitToDisplay;
    run.scriptFile = options.scriptFile;
    run.storePath = options.storePath;
#ifdef BURROWRUN_HAVE_BOT
    if (botOptions.enabled)
        burrow::bot::attach(*engine::Director::getInstance(), botOptions);
    const int status = burrow::bot::exitStatus(app->run(run));
#else
    const int status = app->run(run);
#endif

    // Scenes first (their exit steps may still talk to the room), then the session.
    engine::Director::destroyInstance();
    ConfigUtil::releaseSession();
    burrowrunNativeShutdown();
    return status;
}
