#include "bot/BotOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace burrow::bot {

namespace {

// The whole text must be one finite number of 0 or more: "2.5" and "1e3" pass, "5s", "-1", "inf"
// and an empty text fail. out is written only on success.
bool readNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so comparing end with the end of the text
    // catches trailing junk. errno catches values out of range for a double.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0)
        return false;
    out = v;
    return true;
}

// "private:" with nothing after it is refused, because joining a private room needs an id.
// "private:AB12" stores "AB12" in roomId.
bool readJoin(const std::string& text, BotOptions& options)
{
    static const std::string privatePrefix = "private:";
    if (text == "public")
        options.join = JoinMode::Public;
    else if (text == "create")
        options.join = JoinMode::Create;
    else if (text == "create-private")
        options.join = JoinMode::CreatePrivate;
    else if (text.rfind(privatePrefix, 0) == 0 && text.size() > privatePrefix.size()) {
        options.join = JoinMode::Private;
        options.roomId = text.substr(privatePrefix.size());
    } else
        return false;
    return true;
}

} // namespace

bool parseFlags(std::vector<std::string>& args, BotOptions& options, std::string& error)
{
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--bot") {
            options.enabled = true;
            continue;
        }
        if (a.rfind("--bot-", 0) != 0) {
            rest.push_back(a);
            continue;
        }
        // --bot-x VALUE or --bot-x=VALUE
        std::string flag = a, value;
        bool haveValue = false;
        if (const auto eq = a.find('='); eq != std::string::npos) {
            flag = a.substr(0, eq);
            value = a.substr(eq + 1);
            haveValue = true;
        } else if (i + 1 < args.size()) {
            value = args[++i];
            haveValue = true;
        }
        if (flag != "--bot-name" && flag != "--bot-join" && flag != "--bot-matches" && flag != "--bot-timeout" &&
            flag != "--bot-players" && flag != "--bot-alone" && flag != "--bot-shots") {
            error = "unknown option " + flag;
            return false;
        }
        if (!haveValue) {
            error = flag + " needs a value";
            return false;
        }
        double number = 0;
        if (flag == "--bot-name") {
            if (value.empty()) {
                error = "--bot-name needs a non-empty name";
                return false;
            }
            options.name = value;
        } else if (flag == "--bot-join") {
            if (!readJoin(value, options)) {
                error = "--bot-join wants public, create, create-private or private:ROOMID, not '" + value + "'";
                return false;
            }
        } else if (flag == "--bot-shots") {
            if (value.empty()) {
                error = "--bot-shots needs a directory";
                return false;
            }
            options.shotsDir = value;
        } else if (!readNumber(value, number)) {
            error = flag + " wants a number of 0 or more, not '" + value + "'";
            return false;
        } else if (flag == "--bot-matches") {
            if (number != std::floor(number) || number > 1e6) {
                error = "--bot-matches wants a whole number, not '" + value + "'";
                return false;
            }
            options.matches = static_cast<int>(number);
        } else if (flag == "--bot-players") {
            if (number != std::floor(number) || number < 1 || number > 5) {
                error = "--bot-players wants a whole number from 1 to 5, not '" + value + "'";
                return false;
            }
            options.players = static_cast<int>(number);
        } else if (flag == "--bot-timeout") {
            options.timeoutSeconds = number;
        } else {
            options.aloneSeconds = number;
        }
    }
    args = std::move(rest);
    return true;
}

std::string flagsUsage()
{
    return "  --bot                       play by itself through the user interface\n"
           "  --bot-name NAME             the name the bot types (default Bot)\n"
           "  --bot-join MODE             public | create | create-private | private:ROOMID\n"
           "  --bot-matches N             matches before quitting, 0 for ever (default 1)\n"
           "  --bot-timeout SECONDS       give up with exit status 3 after this long\n"
           "  --bot-players N             as owner, start once N players are in (default 2)\n"
           "  --bot-alone SECONDS         as owner, start alone after this long (default 4)\n"
           "  --bot-shots DIR             write a screenshot of each scene into DIR\n";
}

} // namespace burrow::bot
