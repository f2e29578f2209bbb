// ProtocolLog: where the room client's protocol lines ("Room: ROOM_STATE", ...) go.
//
// Used by Room. Default: standard output, one line each, flushed. Tools that print
// their own output on stdout (burrowctl watch) and tests point it elsewhere.
// Main thread only (like the room that writes the lines).
#pragma once

#include <functional>
#include <string>

class ProtocolLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    static void write(const std::string& line);
    // Replaces the sink; an empty function restores standard output.
    static void setSink(Sink sink);
};
