// BenchMatch: what the engine bench's match measurements share around a match: the
// reference server as a child process, and a room created, started with bots and
// shown as the game scene, and the game session's end. Main thread.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class HelloWorld;
namespace engine {
class HeadlessSession;
}

namespace motionbench {

class PacedGame;

// Starts `binary` with `args` (its output appended to `log`, or dropped when empty)
// and waits until it answers on `port`; -1 when it could not be started.
pid_t startServer(const std::string& binary, const std::vector<std::string>& args, int port,
                  const std::string& log = {});
// Stops a server from startServer (nothing for a pid of -1).
void stopServer(pid_t server);

// Creates a room, sends the player's name, waits `nameSeconds` for it to arrive,
// starts the match and waits for the game scene with the own animal, then half a
// second more (everyone at rest on their spawns). Null with `problem` set when
// there is no room or the match does not start.
HelloWorld* startMatch(engine::HeadlessSession& s, PacedGame& game, std::string& problem, double nameSeconds);

// The end of a bench's game session: the log back to normal, the last scene (and
// with it the room) left, and what ConfigUtil, the main queue and the store hold
// released, so that the next session starts from nothing.
void endGameSession(engine::HeadlessSession& s);

} // namespace motionbench
