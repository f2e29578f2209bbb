#include "app/CommandLine.h"

#include <cctype>
#include <cstdlib>

namespace {

// Splits at the first x and needs digits on both sides: 720x1280 gives 720 and 1280, while 1x2x3
// fails because the second part still holds an x. Width is written before height is checked, so
// 800x9 returns false with width already 800; callers must drop both on failure.
bool parseSize(const std::string& text, int& width, int& height)
{
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size())
        return false;
    auto number = [](const std::string& digits, int& out) {
        // Five digits at most keep atoi within int range; a value such as 99999 still passes here
        // and is refused by the range test below.
        if (digits.empty() || digits.size() > 5)
            return false;
        for (char c : digits)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        out = std::atoi(digits.c_str());
        return out >= 16 && out <= 16384;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

} // namespace

bool isEndpointUrl(const std::string& url)
{
    std::string rest;
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the whole string.
    if (url.rfind("ws://", 0) == 0)
        rest = url.substr(5);
    else if (url.rfind("wss://", 0) == 0)
        rest = url.substr(6);
    else
        return false;
    if (rest.empty() || rest.find('/') != std::string::npos || rest.find('?') != std::string::npos)
        return false;
    const auto colon = rest.rfind(':');
    const std::string host = colon == std::string::npos ? rest : rest.substr(0, colon);
    if (host.empty())
        return false;
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        const int p = std::atoi(port.c_str());
        if (p < 1 || p > 65535)
            return false;
    }
    return true;
}

std::string commandLineUsage()
{
    return "usage: burrowrun [options]\n"
           "\n"
           "  --endpoint URL   game server, ws://HOST:PORT or wss://HOST:PORT\n"
           "                   (default ws://127.0.0.1:2568; also BURROWRUN_ENDPOINT)\n"
           "  --headless       run without a window (off-screen surface)\n"
           "  --script FILE    drive the game with a UI script\n"
           "  --size WxH       window or surface size in pixels (default 720x1280,\n"
           "                   a window shrunk to fit the display)\n"
           "  --store PATH     key-value store file (the last player name and the\n"
           "                   Music and Sound switches)\n"
           "  --room ID        open the join screen with this room id filled in\n"
           "  --room-link TEXT a link's room id, checked by the game (the browser page)\n"
           "  --page URL       the browser client's address (shared as URL?room=ID)\n"
           "  --stats          show the debug overlay (frame rate and draws)\n"
           "  --help           this text\n";
}

CommandLineResult parseCommandLine(const std::vector<std::string>& args, const char* envEndpoint)
{
    CommandLineResult result;
    GameOptions& o = result.options;
    if (envEndpoint && *envEndpoint) {
        if (!isEndpointUrl(envEndpoint)) {
            result.error = std::string("BURROWRUN_ENDPOINT is not a ws:// or wss:// URL: ") + envEndpoint;
            return result;
        }
        o.endpoint = envEndpoint;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                result.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--endpoint") {
            if (!value(v))
                return result;
            if (!isEndpointUrl(v)) {
                result.error = "--endpoint wants ws://HOST:PORT or wss://HOST:PORT, got: " + v;
                return result;
            }
            o.endpoint = v;
        } else if (a == "--script") {
            if (!value(o.scriptFile))
                return result;
        } else if (a == "--size") {
            if (!value(v))
                return result;
            if (!parseSize(v, o.width, o.height)) {
                result.error = "--size wants WIDTHxHEIGHT in pixels (16 to 16384), got: " + v;
                return result;
            }
            o.fitToDisplay = false; // a size asked for is kept
        } else if (a == "--store") {
            if (!value(o.storePath))
                return result;
        } else if (a == "--room") {
            if (!value(o.roomId))
                return result;
            if (o.roomId.empty() || o.roomId.size() > 64) {
                result.error = "--room wants a room id (1 to 64 characters), got: " + o.roomId;
                return result;
            }
        } else if (a == "--room-link") {
            if (!value(o.roomLink))
                return result;
            o.hasRoomLink = true;
        } else if (a == "--page") {
            if (!value(o.pageUrl))
                return result;
            if (o.pageUrl.rfind("http://", 0) != 0 && o.pageUrl.rfind("https://", 0) != 0) {
                result.error = "--page wants an http:// or https:// address, got: " + o.pageUrl;
                return result;
            }
        } else {
            result.error = "unknown option: " + a;
            return result;
        }
    }
    return result;
}
