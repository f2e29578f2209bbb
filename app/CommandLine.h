// CommandLine: the options of the burrowrun program.
//
//   --endpoint ws://HOST:PORT   game server (also BURROWRUN_ENDPOINT; default
//                               ws://127.0.0.1:2568); ws:// or wss://
//   --headless                  no window: an off-screen surface
//   --script FILE               drive the game with a UI script
//   --size WxH                  window or surface size in pixels (default 720x1280)
//   --store PATH                key-value store file
//   --room ID                   open the join screen with this room id filled in
//   --page URL                  where the browser client is served (the waiting room
//                               of a private room shows URL?room=ID to share)
//   --stats                     show the debug overlay (frame rate, draws)
//   --help
// Parsing only; used by the desktop main and its tests. No thread affinity.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct GameOptions {
    std::string endpoint = "ws://127.0.0.1:2568";
    bool headless = false;
    std::string scriptFile;
    int width = 720;
    int height = 1280;
    bool fitToDisplay = true; // false once --size was given
    std::string storePath;
    std::string roomId;
    // A friend's link's room id as the browser page read it, unchecked: a valid one
    // opens the join screen filled in, anything else the join screen with a notice.
    std::string roomLink;
    bool hasRoomLink = false;
    std::string pageUrl;
    bool stats = false;
    bool help = false;
};

struct CommandLineResult {
    GameOptions options;
    std::string error; // empty on success; a message naming the bad option otherwise
};

// args excludes the program name. envEndpoint is BURROWRUN_ENDPOINT (null when unset);
// --endpoint wins over it.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, const char* envEndpoint);

// The --help text.
std::string commandLineUsage();

// True for ws://HOST[:PORT] or wss://HOST[:PORT] with a non-empty host and no path.
bool isEndpointUrl(const std::string& url);
