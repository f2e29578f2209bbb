// BotMode: the UI bot as a mode of the burrowrun program, and the one header of bot/
// that the program includes: the --bot switches (BotOptions: parseFlags, flagsUsage),
// attach() to run a bot on the director, exitStatus() for the program's exit status.
// Main thread only.
#pragma once

#include "bot/BotOptions.h"

namespace engine {
class Director;
}

namespace burrow::bot {

// Runs a UiBot on the director every frame until the program ends.
void attach(engine::Director& director, const BotOptions& options);

// The program's exit status: runStatus when it is not 0, else 3 when the attached
// bot gave up or stopped before finishing its matches, else 0.
int exitStatus(int runStatus);

} // namespace burrow::bot
