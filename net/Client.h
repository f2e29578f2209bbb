// Client: the matchmaking client that gets the player into a game room.
//
// Used by the menus (create, join), the waiting room and the game scene (reconnect),
// and burrowctl watch. Each operation posts one matchmake request to the server's
// HTTP matchmaker, builds the Room<T> and its Connection from the answer, and reports
// the outcome once through its callback: ("", room) when the server confirms the join,
// (error text, nullptr) when it does not. The callee that receives a room owns it.
// A room whose join failed is released by the client once its connection has closed.
//
// Error texts say what went wrong: "Error S in request: ..." for an HTTP answer the
// client cannot use (a status other than 200 with the server's own reason, a redirect
// with its target, an answer that is not the expected JSON or whose ids cannot go
// into the room's address), "No response from the matchmaker: ..." when no answer
// came (refused, or none within matchMakeTimeout, 10 s by default), and the room's
// socket texts ("CONNECTION_FAILURE: ...") before the join.
//
// The answer's "seatToken" (when the server sends one) is kept in the room's
// seatToken and sent back by reconnect; it is never logged.
//
// Main thread only: the HTTP answer and every room event arrive there. The client
// keeps itself alive (one reference) while one of its requests is in flight.
#pragma once

#include "engine/core/MainQueue.h"
#include "engine/core/Ref.h"
#include "engine/core/ThreadOwner.h"
#include "net/Connection.h"
#include "net/Room.h"
#include "protocol/Matchmaking.h"
#include "protocol/RoomIds.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class Client : public engine::Ref {
public:
    template <class T>
    using Callback = std::function<void(std::string error, Room<T>* room)>;

    // The server's base URL, ws://host:port or wss://host:port, without trailing slash.
    std::string endpoint;
    // How long a matchmake request may wait for its HTTP answer.
    std::chrono::milliseconds matchMakeTimeout{10000};

    explicit Client(std::string endpoint = "ws://127.0.0.1:2568");

    template <class T>
    void create(std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>(protocol::method::kCreate, std::move(roomName), std::move(options),
                                  std::move(callback));
    }

    template <class T>
    void joinOrCreate(std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>(protocol::method::kJoinOrCreate, std::move(roomName), std::move(options),
                                  std::move(callback));
    }

    // The typed id's look-alike characters are replaced by the letters they look
    // like (protocol/RoomIds.h), so an id read off a screenshot always works.
    template <class T>
    void joinById(std::string roomId, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>(protocol::method::kJoinById, protocol::roomIdFromTyped(roomId), std::move(options),
                                  std::move(callback));
    }

    // Takes the seat of sessionId in roomId back. seatToken is the secret the
    // matchmaker gave with that seat; an empty one is not sent (a server that gives
    // none).
    template <class T>
    void reconnect(std::string roomId, std::string sessionId, std::string seatToken, Callback<T> callback)
    {
        createMatchMakeRequest<T>(protocol::method::kJoinById, std::move(roomId),
                                  reconnectOptions(sessionId, seatToken), std::move(callback));
    }

    template <class T>
    void reconnect(std::string roomId, std::string sessionId, Callback<T> callback)
    {
        reconnect<T>(std::move(roomId), std::move(sessionId), std::string(), std::move(callback));
    }

    // Posts the matchmake request and returns at once; the outcome reaches callback.
    template <class T>
    void createMatchMakeRequest(std::string method, std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        // A reconnect keeps the token it sent when the answer brings no new one.
        std::string sentToken;
        if (options.is_object() && options.contains(protocol::request::kSeatToken) &&
            options[protocol::request::kSeatToken].is_string())
            sentToken = options[protocol::request::kSeatToken].template get<std::string>();
        postMatchMake(matchMakeUrl(method, roomName), requestBody(options),
                      [this, roomName, callback, sentToken](const MatchMakeAnswer& answer) {
                          onAnswer<T>(answer, roomName, sentToken, callback);
                      });
    }

    // A new, unopened Connection to endpoint + "/" + path. The options are not used.
    Connection* createConnection(std::string path, nlohmann::json options = nlohmann::json());

    // The HTTP base: endpoint with ws replaced by http (wss by https).
    std::string httpBase() const;
    // httpBase() + "/matchmake/" + method + "/" + the percent-encoded room segment.
    std::string matchMakeUrl(const std::string& method, const std::string& roomName) const;
    // Percent-encodes text as one URL path segment (RFC 3986 pchar stays as it is).
    static std::string encodePathSegment(const std::string& text);
    // Compact JSON with sorted keys; JSON null becomes "{}".
    static std::string requestBody(const nlohmann::json& options);
    // The error text for a request that got no HTTP answer.
    static std::string noResponseText(const std::string& why);
    // {"sessionId": ..., "seatToken": ...} (no seatToken member when it is empty).
    static nlohmann::json reconnectOptions(const std::string& sessionId, const std::string& seatToken);

    // What the HTTP client brought back for one matchmake request.
    struct MatchMakeAnswer {
        bool responded = false;
        int status = 0;
        std::string body;
        std::string location; // the Location header of a redirect
        std::string failure;  // why there is no response
    };

    // The seat a 200 answer gives.
    struct Seat {
        std::string roomId, processId, sessionId, seatToken;
    };
    // Reads the seat from a matchmake answer, or says in *error why the answer is
    // unusable (the whole callback text).
    static bool readSeat(const MatchMakeAnswer& answer, Seat* seat, std::string* error);

private:
    void postMatchMake(const std::string& url, const std::string& body,
                       std::function<void(const MatchMakeAnswer&)> handler);

    engine::ThreadOwner mainThread_; // every request: the first caller's thread only

    template <class T>
    void onAnswer(const MatchMakeAnswer& answer, const std::string& roomName, const std::string& sentToken,
                  const Callback<T>& callback)
    {
        Seat seat;
        std::string error;
        if (!readSeat(answer, &seat, &error)) {
            callback(error, nullptr);
            return;
        }

        auto* room = new Room<T>(roomName);
        room->roomId = seat.roomId;
        room->sessionId = seat.sessionId;
        room->seatToken = seat.seatToken.empty() ? sentToken : seat.seatToken;
        room->errorListener = [room, callback](std::string text) {
            Callback<T> cb = callback; // the callee may replace this listener
            // A refused join ends this socket: the server has a while to close it, then
            // the room does (and is released once closed).
            if (room->connection)
                room->connection->closeAfter(room->leaveGrace);
            cb(text, nullptr);
        };
        room->joinListener = [room, callback] {
            Callback<T> cb = callback;
            room->errorListener = nullptr;
            room->leaveListener = nullptr; // the room now belongs to the callee
            cb("", room);
        };
        // Not joined and closed: nobody holds this room; release it outside its own
        // handler.
        room->leaveListener = [room] { engine::MainQueue::instance().post([room] { delete room; }); };
        room->connect(
            createConnection(seat.processId + "/" + seat.roomId + "?sessionId=" + seat.sessionId, nlohmann::json()));
    }
};
