// The subcommands of burrowctl; each takes the arguments after its own name.
#pragma once

namespace burrowctl {

int decodeCommand(int argc, char** argv); // Decode.cpp
int netemCommand(int argc, char** argv);  // NetemCommand.cpp
int watchCommand(int argc, char** argv);  // Watch.cpp (needs the room client)

} // namespace burrowctl
