// burrowrun: the desktop game. Parses the options, runs the native initialisation
// entry, and hands the application object to the engine's loop.
#include "app/CommandLine.h"
#include "app/ConfigUtil.h"
#include "app/GameApplication.h"
#include "app/NativeEntry.h"
#include "engine/ui/Director.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLineResult parsed = parseCommandLine(args, std::getenv("BURROWRUN_ENDPOINT"));
    if (!parsed.error.empty()) {
        std::cerr << "burrowrun: " << parsed.error << "\n\n" << commandLineUsage();
        return 2;
    }
    const GameOptions& options = parsed.options;
    if (options.help) {
        std::cout << commandLineUsage();
        return 0;
    }

    GameApplication* app = burrowrunNativeInit();
    ConfigUtil::endpoint = options.endpoint;

    engine::RunOptions run;
    run.headless = options.headless;
    run.width = options.width;
    run.height = options.height;
    run.scriptFile = options.scriptFile;
    run.storePath = options.storePath;
    const int status = app->run(run);

    // Scenes first (their exit steps may still talk to the room), then the session.
    engine::Director::destroyInstance();
    ConfigUtil::releaseSession();
    burrowrunNativeShutdown();
    return status;
}
