// Room<T>: the client side of one joined game room.
//
// Created by the matchmaking client (Client), which fills in the ids, installs its
// join and error listeners and connects it; afterwards the scenes replace the
// listeners, read the state through `serializer`, and call send() and leave().
// Owns its serializer (and through it the one state record T) and the Connection it
// was given; a destroyed Room releases all of them.
//
// The server's frames go through a two-frame protocol: a control frame whose first
// byte is the code, and for ROOM_DATA, ROOM_STATE and ROOM_STATE_PATCH a second frame
// with the payload. `lastCode` holds the code waiting for its payload (0: none).
//
// How a room ends: the close fires leaveListener. When the end is not an orderly
// one, errorListener fires first with one sentence: a socket error (connection lost,
// a server silent past the idle limit, a message above 1 MiB), a close code other
// than 1000 (1001: the server restarts; 4408: an idle waiting room was closed;
// CLOSE_SEAT_TAKEN_OVER: this seat was taken over by a reconnect from elsewhere, also
// kept in `seatTakenOver`), or a protocol error of the room's own: a state beyond
// the decoder's limits, or kMaxMalformed malformed messages (states, patches, data)
// in one room, after which the room ignores the server, closes the socket and sets
// `protocolError` (a server that sends what this client cannot read is not one to
// stay in, nor one to rejoin). leave() gives the server `leaveGrace` to close before the room closes from
// its side; every close has a deadline.
//
// `seatToken` is the secret that lets this session's seat be taken back by a
// reconnect; it is never logged.
//
// Main thread only: the Connection's handlers run there and the listeners run
// synchronously inside them. A listener may replace or clear any listener of the
// same room, itself included, from inside its own call.
#pragma once

#include "engine/core/Log.h"
#include "engine/net/WebSocket.h"
#include "net/Connection.h"
#include "net/ReadString.h"
#include "net/SchemaSerializer.h"
#include "net/Serializer.h"
#include "protocol/CloseCodes.h"
#include "protocol/MessageCodes.h"

#include <msgpack.hpp>

#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <sstream>
#include <string>

template <class T>
class Room {
public:
    std::function<void()> joinListener;
    std::function<void()> leaveListener;
    std::function<void(msgpack::object)> messageListener;
    std::function<void(T*)> stateChangeListener;
    std::function<void(std::string)> errorListener;

    Connection* connection = nullptr;
    std::string roomId;
    std::string roomName;
    std::string sessionId;
    std::string seatToken; // secret: never logged
    std::string joinText;
    Serializer<T>* serializer = nullptr;
    std::uint8_t lastCode = 0;
    // The peer's close code once the socket has closed (0: none arrived).
    int closeCode = 0;
    // The socket closed with CLOSE_SEAT_TAKEN_OVER.
    bool seatTakenOver = false;
    // The room closed itself over the server's messages (see above).
    bool protocolError = false;
    // How many malformed messages end the room; the ones before are reported singly.
    static constexpr int kMaxMalformed = 5;

    // What errorListener receives when the seat was taken over.
    static constexpr const char* kSeatTakenOverText =
        "SEAT_TAKEN_OVER: this seat was taken over by a reconnect from elsewhere";
    // How long leave() waits for the server to close the socket.
    std::chrono::milliseconds leaveGrace{3000};

    explicit Room(std::string name) : roomName(std::move(name)) { serializer = &ownSerializer_; }

    ~Room()
    {
        if (connection) {
            // No handler of a dying room may run.
            connection->closeHandler = nullptr;
            connection->errorHandler = nullptr;
            connection->messageHandler = nullptr;
            delete connection;
        }
        ownSerializer_.teardown();
    }

    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // Takes the connection over, installs the room's handlers on it and opens it.
    void connect(Connection* c)
    {
        connection = c;
        connection->closeHandler = [this] { _onClose(); };
        connection->errorHandler = [this](const engine::WebSocket::ErrorKind& kind) { _onError(kind); };
        connection->messageHandler = [this](const engine::WebSocket::Frame& frame) { _onMessage(frame); };
        connection->open();
    }

    // Sends the map as a ROOM_DATA message (V is float or std::string).
    template <class V>
    void send(std::map<std::string, V> message)
    {
        if (connection)
            connection->send(int(protocol::ROOM_DATA), message);
    }

    // Asks the server to end the session; the server's close fires leaveListener. A room
    // that was never matched has nothing to leave: leaveListener fires at once.
    void leave()
    {
        if (!roomId.empty()) {
            if (connection) {
                connection->send(int(protocol::LEAVE_ROOM));
                connection->closeAfter(leaveGrace);
            }
        } else {
            fire(leaveListener);
        }
    }

    // Unpack limits for ROOM_DATA: room messages are small maps of numbers and strings.
    static msgpack::unpack_limit dataLimits()
    {
        return msgpack::unpack_limit(1024, 1024, 64 * 1024, 64 * 1024, 64 * 1024, 32);
    }

    void _onMessage(const engine::WebSocket::Frame& frame)
    {
        if (refused_)
            return; // after a protocol error nothing of the server counts
        const char* bytes = frame.bytes;
        const int length = frame.length > INT_MAX ? INT_MAX : static_cast<int>(frame.length);

        if (lastCode > protocol::ROOM_STATE_PATCH) {
            lastCode = 0;
            return;
        }
        if (lastCode == 0) {
            onControl(bytes, length);
            return;
        }
        const std::uint8_t code = lastCode;
        lastCode = 0;
        switch (code) {
        case protocol::ROOM_DATA:
            onData(bytes, length);
            break;
        case protocol::ROOM_STATE:
            engine::logLine(engine::LogLevel::Info, "Room: ROOM_STATE");
            if (applyState(bytes, length, false))
                fire(stateChangeListener, serializer->getState());
            break;
        case protocol::ROOM_STATE_PATCH:
            engine::logLine(engine::LogLevel::Debug, "Room: ROOM_STATE_PATCH"); // one per patch
            if (applyState(bytes, length, true))
                fire(stateChangeListener, serializer->getState());
            break;
        default:
            break; // payload of a code without a meaning: dropped
        }
    }

    // True once an error that ends the socket has been reported (a lost or silent
    // connection, an odd close code, a protocol error): the room did not end in order.
    bool endedInError() const { return reported_; }

    void _onClose()
    {
        closeCode = connection ? connection->closeCode : 0;
        if (!reported_) {
            if (closeCode == protocol::CLOSE_SEAT_TAKEN_OVER) {
                seatTakenOver = true;
                report(kSeatTakenOverText);
            } else if (closeCode == protocol::CLOSE_IDLE_ROOM) {
                report("ROOM_CLOSED: the server closed the waiting room because nothing happened in it for too long "
                       "(close code 4408)");
            } else if (closeCode == protocol::CLOSE_GOING_AWAY) {
                report("SERVER_GOING_AWAY: the server closed the room's connection because it is shutting down or "
                       "restarting (close code 1001)");
            } else if (closeCode != 0 && closeCode != protocol::CLOSE_NORMAL &&
                       closeCode != protocol::CLOSE_NO_STATUS) {
                report("CLOSED: the server closed the room's connection with code " + std::to_string(closeCode));
            }
        }
        fire(leaveListener);
    }

    void _onError(const engine::WebSocket::ErrorKind& kind)
    {
        if (refused_)
            return; // a consequence of the room's own close
        std::string text = engine::toString(kind);
        if (connection && !connection->errorText.empty())
            text += ": " + connection->errorText;
        report(text);
    }

private:
    // Calls a listener through a copy, so the listener may reassign itself.
    template <class F, class... A>
    static void fire(const F& listener, A&&... args)
    {
        if (!listener)
            return;
        F copy = listener;
        copy(std::forward<A>(args)...);
    }

    void onControl(const char* bytes, int length)
    {
        if (length <= 0)
            return; // an empty control frame carries nothing
        const std::uint8_t code = static_cast<std::uint8_t>(bytes[0]);
        switch (code) {
        case protocol::LEAVE_ROOM:
            engine::logLine(engine::LogLevel::Info, "Room: LEAVE_ROOM");
            leave();
            break;
        case protocol::JOIN_ERROR: {
            engine::logLine(engine::LogLevel::Info, "Room: join error");
            if (!netsync_strfits(bytes, 1, length)) {
                engine::logLine(engine::LogLevel::Warning,
                                "Room: malformed JOIN_ERROR refused (its text runs past the frame)");
                fire(errorListener, std::string("The server refused the join with a malformed JOIN_ERROR message"));
                break;
            }
            fire(errorListener, readString(bytes, 1));
            break;
        }
        case protocol::ROOM_JOINED: {
            if (!netsync_strfits(bytes, 1, length)) {
                engine::logLine(engine::LogLevel::Warning,
                                "Room: malformed ROOM_JOINED refused (its text runs past the frame)");
                fire(errorListener,
                     std::string("The server sent a malformed ROOM_JOINED message; the room was not joined"));
                break;
            }
            joinText = readString(bytes, 1);
            const int handshakeAt = 2 + static_cast<int>(joinText.size());
            if (length > handshakeAt)
                serializer->handshake(bytes, handshakeAt);
            fire(joinListener);
            break;
        }
        default:
            lastCode = code; // the payload follows in the next frame (0: nothing)
            break;
        }
    }

    void onData(const char* bytes, int length)
    {
        engine::logLine(engine::LogLevel::Debug, "Room: ROOM_DATA");
        if (!messageListener)
            return;
        msgpack::object_handle handle;
        try {
            std::size_t offset = 0;
            handle = msgpack::unpack(bytes, static_cast<std::size_t>(length), offset, nullptr, nullptr, dataLimits());
        } catch (const std::exception& e) {
            engine::logLine(engine::LogLevel::Warning,
                            std::string("Room: ROOM_DATA payload dropped, not a valid message (") + e.what() + ")");
            malformed(std::string("The server sent a malformed room message: ") + e.what(), false);
            return;
        }
        if (engine::logEnabled(engine::LogLevel::Debug)) {
            std::ostringstream text;
            text << handle.get();
            engine::logLine(engine::LogLevel::Debug, "-------------------Room:onMessage------------------------");
            engine::logLine(engine::LogLevel::Debug, text.str());
            engine::logLine(engine::LogLevel::Debug, "-------------------------------------------------------------");
        }
        fire(messageListener, handle.get());
    }

    // Applies a snapshot or patch; a decoder failure is logged and reported instead of
    // ending the program. The state keeps what was written before the failure.
    bool applyState(const char* bytes, int length, bool patch)
    {
        try {
            if (patch)
                serializer->patch(bytes, length);
            else
                serializer->setState(bytes, length);
            return true;
        } catch (const netsync::schema::DecodeLimitError& e) {
            engine::logLine(engine::LogLevel::Warning, std::string("Room: ") +
                                                           (patch ? "ROOM_STATE_PATCH" : "ROOM_STATE") +
                                                           " beyond this client's limits; closing (" + e.what() + ")");
            refuse(std::string("PROTOCOL_ERROR: the server sent more state than this client accepts: ") + e.what());
            return false;
        } catch (const std::exception& e) {
            const char* what = patch ? "patch" : "state";
            engine::logLine(engine::LogLevel::Warning, std::string("Room: malformed ") +
                                                           (patch ? "ROOM_STATE_PATCH" : "ROOM_STATE") + " dropped (" +
                                                           e.what() + ")");
            malformed(std::string("The server sent a malformed room ") + what + ": " + e.what(), true);
            return false;
        }
    }

    // One more malformed message: reported (when `report` says so) until the last one
    // this room takes, which closes it.
    void malformed(const std::string& text, bool reportIt)
    {
        if (++malformed_ < kMaxMalformed) {
            if (reportIt)
                fire(errorListener, text);
            return;
        }
        engine::logLine(engine::LogLevel::Warning,
                        "Room: " + std::to_string(malformed_) + " malformed messages; closing");
        refuse("PROTOCOL_ERROR: the server sent " + std::to_string(malformed_) +
               " messages this client cannot read; the room was closed (the last: " + text + ")");
    }

    // Reports the one error that ends this socket (later ones are consequences).
    void report(const std::string& text)
    {
        reported_ = true;
        fire(errorListener, text);
    }

    // A protocol error: report it, ignore the server from now on and close.
    void refuse(const std::string& text)
    {
        if (refused_)
            return;
        refused_ = true;
        protocolError = true;
        lastCode = 0;
        report(text);
        if (connection)
            connection->close();
    }

    static std::string readString(const char* bytes, int offset)
    {
        char* raw = netsync_readstr(bytes, offset);
        std::string s(raw, static_cast<std::size_t>(static_cast<unsigned char>(bytes[offset])));
        delete[] raw;
        return s;
    }

    // The room's serializer (and through it its state), released with the room.
    SchemaSerializer<T> ownSerializer_;
    bool refused_ = false;  // a protocol error: frames are ignored, the socket closes
    int malformed_ = 0;     // malformed messages so far
    bool reported_ = false; // the error that ends the socket has been reported
};
