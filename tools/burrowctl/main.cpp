// burrowctl: BurrowRun's debugging tool. Each subcommand lives in its own file.
#include "tools/burrowctl/Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

static int usage(FILE* out)
{
    std::fprintf(out, "usage: burrowctl COMMAND [ARGS]\n"
                      "  decode [--hex HEX | FILE]...   apply state messages to a fresh State and print the events\n"
                      "  netem --listen PORT --to HOST:PORT [--delay MS] [--jitter MS] [--loss-stall PCT:MS]\n"
                      "                                 a TCP proxy with a phone network's delay, jitter and stalls\n"
#ifdef BURROWCTL_HAVE_WATCH
                      "  watch ENDPOINT ...             join a room and print what happens in it\n"
#endif
    );
    return out == stdout ? 0 : 2;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(stderr);
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help")
        return usage(stdout);
    if (cmd == "decode")
        return burrowctl::decodeCommand(argc - 2, argv + 2);
    if (cmd == "netem")
        return burrowctl::netemCommand(argc - 2, argv + 2);
#ifdef BURROWCTL_HAVE_WATCH
    if (cmd == "watch")
        return burrowctl::watchCommand(argc - 2, argv + 2);
#endif
    std::fprintf(stderr, "burrowctl: unknown command '%s'\n", cmd.c_str());
    return usage(stderr);
}
