// burrowctl watch ENDPOINT (--create NAME | --join-or-create NAME | --join-by-id ID)
//                [--options JSON] [--name TEXT] [--send JSON]... [--seconds N]
// Joins a room the way the game does and prints, one line each and in order of
// happening, what the room does: "joined ROOMID SESSIONID", the state's event lines
// (as burrowctl decode prints them), "message TEXT" for each ROOM_DATA, "error TEXT"
// for each error and "left" when the room is left. The room's own protocol log goes
// to standard error, so standard output holds only these lines.
#include "tools/burrowctl/Commands.h"
#include "tools/burrowctl/StateEvents.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "net/Client.h"
#include "schema/State.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace burrowctl {

namespace {

const char* kWatchUsage =
    "usage: burrowctl watch ENDPOINT (--create ROOMNAME | --join-or-create ROOMNAME | --join-by-id ROOMID)\n"
    "                       [--options JSON] [--name TEXT] [--send JSON]... [--seconds N]\n"
    "  ENDPOINT   ws://host:port or wss://host:port\n"
    "  --options  the matchmaking options (default: none, sent as {})\n"
    "  --name     sent as {\"name\": TEXT} right after the join\n"
    "  --send     a JSON object of numbers or of strings, sent after the join (in order)\n"
    "  --seconds  how long to watch (default 10); watching also ends when the room is left\n"
    "exit status: 0 after the time or when the server ends the room in order, 1 when the join failed or the\n"
    "             room ended in error (connection lost or silent, odd close code, protocol error), 2 on bad usage\n";

// Hands back the exit status for bad usage, so the parsing code can report a problem and stop in
// one return statement.
int watchUsage(const std::string& problem)
{
    std::fprintf(stderr, "burrowctl watch: %s\n%s", problem.c_str(), kWatchUsage);
    return 2;
}

using FloatMap = std::map<std::string, float>;
using TextMap = std::map<std::string, std::string>;
using Message = std::variant<FloatMap, TextMap>;

// A --send value: an object whose values are all numbers or all strings.
std::optional<Message> parseMessage(const std::string& text, std::string* problem)
{
    // The whole value is checked before any message is built: first that it parses, then that it
    // is an object, then that its values share one type. On failure *problem holds the text for
    // the user; on success it is left alone.
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const std::exception&) {
        *problem = "--send value is not JSON: " + text;
        return std::nullopt;
    }
    if (!j.is_object()) {
        *problem = "--send value must be a JSON object: " + text;
        return std::nullopt;
    }
    // Both flags start true and each value can only clear them. {"x":1} leaves numbers set and
    // {"x":"a"} leaves strings set, while {"x":1,"y":"a"} or a boolean clears both and ends in the
    // last error. An empty object leaves both set, so {} becomes an empty FloatMap because numbers
    // is tested first.
    bool numbers = true, strings = true;
    for (const auto& [k, v] : j.items()) {
        numbers = numbers && v.is_number();
        strings = strings && v.is_string();
    }
    if (numbers) {
        FloatMap m;
        for (const auto& [k, v] : j.items()) {
            const double d = v.get<double>();
            // The test runs on the double because narrowing an out-of-range double to float is
            // undefined behavior. 3e38 passes, 1e39 is refused. Written as a negated <=, it would
            // refuse a NaN too.
            if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) {
                *problem = "--send number " + v.dump() + " does not fit a 32-bit float: " + text;
                return std::nullopt;
            }
            m[k] = static_cast<float>(d);
        }
        return m;
    }
    if (strings) {
        TextMap m;
        for (const auto& [k, v] : j.items())
            m[k] = v.get<std::string>();
        return m;
    }
    *problem = "--send values must be all numbers or all strings: " + text;
    return std::nullopt;
}

// What the command line asked for, complete before any connection is made.
struct Options {
    std::string endpoint;
    // Empty until one of the three join options is seen, which is how a second or a missing one is
    // noticed.
    std::string method; // create, joinOrCreate, joinById
    // A room name for create and joinOrCreate, a room id for joinById.
    std::string room;
    nlohmann::json options;
    std::optional<std::string> name;
    // Parsed as the arguments are read, so a malformed --send stops the command before it joins
    // anything.
    std::vector<Message> sends;
    double seconds = 10;
};

} // namespace

int watchCommand(int argc, char** argv)
{
    Options o;
    std::string problem;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--create" || arg == "--join-or-create" || arg == "--join-by-id") {
            if (!o.method.empty())
                return watchUsage("give one of --create, --join-or-create and --join-by-id");
            if (!value(&o.room))
                return watchUsage(arg + " needs a value");
            o.method = arg == "--create" ? "create" : arg == "--join-or-create" ? "joinOrCreate" : "joinById";
        } else if (arg == "--options") {
            if (!value(&v))
                return watchUsage("--options needs a value");
            try {
                o.options = nlohmann::json::parse(v);
            } catch (const std::exception&) {
                return watchUsage("--options value is not JSON: " + v);
            }
        } else if (arg == "--name") {
            if (!value(&v))
                return watchUsage("--name needs a value");
            o.name = v;
        } else if (arg == "--send") {
            if (!value(&v))
                return watchUsage("--send needs a value");
            auto m = parseMessage(v, &problem);
            if (!m)
                return watchUsage(problem);
            o.sends.push_back(std::move(*m));
        } else if (arg == "--seconds") {
            if (!value(&v))
                return watchUsage("--seconds needs a value");
            try {
                std::size_t used = 0;
                o.seconds = std::stod(v, &used);
                // At most a year: keeps the millisecond count well inside its type.
                if (used != v.size() || !(o.seconds >= 0) || o.seconds > 365.0 * 24 * 3600)
                    throw std::invalid_argument(v);
            } catch (const std::exception&) {
                return watchUsage("--seconds needs a number of seconds, not " + v);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return watchUsage("unknown option " + arg);
        } else if (o.endpoint.empty()) {
            o.endpoint = arg;
        } else {
            return watchUsage("unexpected argument " + arg);
        }
    }
    if (o.endpoint.rfind("ws://", 0) != 0 && o.endpoint.rfind("wss://", 0) != 0)
        return watchUsage("ENDPOINT must be a ws:// or wss:// URL");
    if (o.method.empty())
        return watchUsage("give one of --create, --join-or-create and --join-by-id");
    while (o.endpoint.size() > 6 && o.endpoint.back() == '/')
        o.endpoint.pop_back();

    // Standard output is the watch's own; the room's log lines go to standard error.
    engine::setLogOutput(STDERR_FILENO);

    bool joined = false, failed = false, left = false;
    Room<State>* room = nullptr;
    auto* client = new Client(o.endpoint);

    Client::Callback<State> onResult = [&](std::string error, Room<State>* r) {
        if (!r) {
            std::cout << "error " << error << std::endl;
            failed = true;
            return;
        }
        joined = true;
        room = r;
        std::cout << "joined " << r->roomId << " " << r->sessionId << std::endl;
        installStateEventPrinter(*r->serializer->getState(), std::cout);
        r->stateChangeListener = [](State*) { std::cout.flush(); };
        r->messageListener = [](msgpack::object message) { std::cout << "message " << message << std::endl; };
        r->errorListener = [](std::string text) { std::cout << "error " << text << std::endl; };
        r->leaveListener = [&left] {
            std::cout << "left" << std::endl;
            left = true;
        };
        if (o.name)
            r->send(TextMap{{"name", *o.name}});
        for (const auto& m : o.sends)
            std::visit([r](const auto& map) { r->send(map); }, m);
    };

    if (o.method == "create")
        client->create<State>(o.room, o.options, onResult);
    else if (o.method == "joinOrCreate")
        client->joinOrCreate<State>(o.room, o.options, onResult);
    else
        client->joinById<State>(o.room, o.options, onResult);

    const auto limit = std::chrono::milliseconds(static_cast<long long>(o.seconds * 1000));
    engine::MainQueue::instance().runUntil([&] { return failed || left; }, limit);
    std::cout.flush();

    const int status = joined && !(left && room && room->endedInError()) ? 0 : 1;
    // Leaving the loop ends the watch; the room goes with it.
    if (room) {
        room->leaveListener = nullptr;
        delete room;
    }
    client->release();
    engine::flushLog();
    engine::setLogOutput(STDOUT_FILENO);
    return status;
}

} // namespace burrowctl
