// Client: the matchmaking client that gets the player into a game room.
//
// Used by the menus (create, join), the waiting room and the game scene (reconnect),
// and burrowctl watch. Each operation posts one matchmake request to the server's
// HTTP matchmaker, builds the Room<T> and its Connection from the answer, and reports
// the outcome once through its callback: ("", room) when the server confirms the join,
// (error text, nullptr) when it does not. The callee that receives a room owns it.
// A room whose join failed is released by the client once its connection has closed.
//
// Main thread only: the HTTP answer and every room event arrive there. The client
// keeps itself alive (one reference) while one of its requests is in flight.
#pragma once

#include "engine/core/MainQueue.h"
#include "engine/core/Ref.h"
#include "net/Connection.h"
#include "net/Room.h"
#include "net/RoomIdInput.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

class Client : public engine::Ref {
public:
    template <class T>
    using Callback = std::function<void(std::string error, Room<T>* room)>;

    // The server's base URL, ws://host:port or wss://host:port, without trailing slash.
    std::string endpoint;

    explicit Client(std::string endpoint = "ws://127.0.0.1:2568");

    template <class T>
    void create(std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>("create", std::move(roomName), std::move(options), std::move(callback));
    }

    template <class T>
    void joinOrCreate(std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>("joinOrCreate", std::move(roomName), std::move(options), std::move(callback));
    }

    // The typed id's look-alike characters are replaced by the letters they look
    // like (net/RoomIdInput.h), so an id read off a screenshot always works.
    template <class T>
    void joinById(std::string roomId, nlohmann::json options, Callback<T> callback)
    {
        createMatchMakeRequest<T>("joinById", roomid::fromTyped(roomId), std::move(options), std::move(callback));
    }

    template <class T>
    void reconnect(std::string roomId, std::string sessionId, Callback<T> callback)
    {
        createMatchMakeRequest<T>("joinById", std::move(roomId), nlohmann::json{{"sessionId", sessionId}}, std::move(callback));
    }

    // Posts the matchmake request and returns at once; the outcome reaches callback.
    template <class T>
    void createMatchMakeRequest(std::string method, std::string roomName, nlohmann::json options, Callback<T> callback)
    {
        postMatchMake(matchMakeUrl(method, roomName), requestBody(options),
                      [this, roomName, callback](const MatchMakeAnswer& answer) { onAnswer<T>(answer, roomName, callback); });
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

    // What the HTTP client brought back for one matchmake request.
    struct MatchMakeAnswer {
        bool responded = false;
        int status = 0;
        std::string body;
        std::string failure; // why there is no response
    };

private:
    void postMatchMake(const std::string& url, const std::string& body, std::function<void(const MatchMakeAnswer&)> handler);

    template <class T>
    void onAnswer(const MatchMakeAnswer& answer, const std::string& roomName, const Callback<T>& callback)
    {
        if (!answer.responded) {
            callback(noResponseText(answer.failure), nullptr);
            return;
        }
        const std::string failed = "Error " + std::to_string(answer.status) + " in request";
        if (answer.status != 200) {
            callback(failed, nullptr);
            return;
        }
        std::string roomId, sessionId, processId;
        try {
            const auto body = nlohmann::json::parse(answer.body);
            roomId = body.at("room").at("roomId").get<std::string>();
            processId = body.at("room").at("processId").get<std::string>();
            sessionId = body.at("sessionId").get<std::string>();
        } catch (const std::exception&) {
            callback(failed, nullptr);
            return;
        }

        auto* room = new Room<T>(roomName);
        room->roomId = roomId;
        room->sessionId = sessionId;
        room->errorListener = [callback](std::string text) {
            Callback<T> cb = callback; // the callee may replace this listener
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
        room->connect(createConnection(processId + "/" + roomId + "?sessionId=" + sessionId, nlohmann::json()));
    }
};
