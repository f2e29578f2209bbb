// ConfigUtil: the values every screen shares, and the session globals.
//
// Holds the design-space geometry and its visible part, the font and the two text
// colours of the game's look, the image path rule, the server endpoint setting and the
// session globals that carry the matchmaking client, the current room, the last match
// result and the how-to-play page from one scene to the next. Static members only.
//
// Ownership: ConfigUtil owns every client and room it was handed. A setter overwrites
// the pointer (neither is ever cleared back to null while the program runs); the
// previous object is freed once nothing can use it any more, on a later turn of the
// main queue: a room when it is no longer the current one and its socket has closed
// (its scene is gone: scenes only show the current room), a client when it is no
// longer the current one (a client with a request in flight keeps itself alive until
// the request ends). Nothing is freed while a rejoin is under way. So a player who
// plays many matches holds one room and one client, not one of each per match.
// releaseSession() (the end of the program, tests) frees what is left.
//
// Main thread only: plain variables, no locking.
#pragma once

#include "engine/ui/Types.h"

#include <string>

namespace engine {
class View;
}
class Client;
class State;
template <class T>
class Room;

class ConfigUtil {
public:
    ConfigUtil() = delete;

    static engine::Size visibleSize;
    static engine::Vec2 origin;
    static float centerX;
    static float centerY;
    static const char* font1;
    static engine::Color4B color1_4B;
    static engine::Color3B color1_3B;
    static int howToPlayPage;
    static bool isWin;
    static Client* client;
    static Room<State>* room;

    // The game server's ws:// (or wss://) endpoint that every new Client is made for.
    static std::string endpoint;
    static constexpr const char* defaultEndpoint = "ws://127.0.0.1:2568";
    // Where the browser client is served ("" when unknown): a private room's waiting
    // room shows pageUrl + "?room=" + its id, the link a friend opens to join.
    static std::string pageUrl;
    // The page a friend opens to join a room (+ "?room=" + id): pageUrl where known,
    // otherwise the game server's own page (it serves the browser client at /).
    static std::string joinPageUrl();
    // The debug overlay (frame rate, draws): off unless asked for (--stats).
    static bool showStats;
    // A room id to open the join screen with at launch ("" opens the home menu).
    static std::string startRoomId;
    // A notice the join screen opens with at launch (a link whose room id is not one).
    static std::string startNotice;
    static constexpr const char* kBadRoomLink =
        "The room id in this link is not valid. Ask your friend for the room id and type it here.";

    // Sets the game's design resolution on `view`: 1440 x 2272, contained whole in
    // every screen (portrait, tall, tablet, landscape), the rest of the screen visible
    // as margins.
    static void applyDesignResolution(engine::View* view);

    // Reads the visible area from the director and fills the fixed values. Call once,
    // after the design resolution has been set.
    static void init();

    // "images/" + name. The text lives until the end of the current frame (it belongs to
    // an autoreleased engine object); every call returns its own text.
    static const char* getImagePath(const char* name);

    // A new Client for `endpoint`, stored in ConfigUtil::client (the previous one is
    // freed once unused, see above). Returns it.
    static Client* newClient();
    // Makes `room` the current room (the previous one is freed once closed).
    static void setRoom(Room<State>* room);
    // Takes a room that is not the current one (a room that was joined after its scene
    // had gone): it is freed once its socket has closed.
    static void keepRoom(Room<State>* room);

    // Frees every client and room handed to ConfigUtil and resets the session globals.
    // Only when no network callback can reach them any more (end of program, tests).
    static void releaseSession();
};
