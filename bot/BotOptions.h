// BotOptions: the --bot switches of the burrowrun program and their parser.
//
//   --bot                          the client plays by itself through the UI
//   --bot-name NAME                name typed into the name field (default "Bot")
//   --bot-join MODE                public | create | create-private | private:ROOMID
//                                  (default public)
//   --bot-matches N                matches to play before quitting; 0 plays on for ever
//                                  (default 1)
//   --bot-timeout SECONDS          give up (exit status 3) after this much game time;
//                                  0 never (default 0)
//   --bot-players N                as room owner, start once N players are in the
//                                  room, counting itself (default 2)
//   --bot-alone SECONDS            as room owner, start alone after this long so the
//                                  server's bots fill the seats (default 4)
//   --bot-shots DIR                a screenshot of every scene the bot passes through,
//                                  DIR/NAME-NN-SCENE.png
//
// Used by the desktop main (before the game's own options are read) and by tests.
// Pure; no thread affinity.
#pragma once

#include <string>
#include <vector>

namespace burrow::bot {

enum class JoinMode { Public, Create, CreatePrivate, Private };

struct BotOptions {
    bool enabled = false;
    std::string name = "Bot";
    JoinMode join = JoinMode::Public;
    std::string roomId; // JoinMode::Private only
    int matches = 1;
    double timeoutSeconds = 0;
    int players = 2;
    double aloneSeconds = 4;
    std::string shotsDir;
};

// Takes every bot switch (and its value) out of args, leaving the game's own options.
// Returns false with a message naming the bad switch when a value is missing or
// unreadable. Bot switches without --bot are accepted and leave enabled false.
bool parseFlags(std::vector<std::string>& args, BotOptions& options, std::string& error);

// The lines describing the switches, for the program's --help.
std::string flagsUsage();

} // namespace burrow::bot
