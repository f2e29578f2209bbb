// Connection: the room client's transport, one per joined room.
//
// Owns one engine WebSocket, turns its four notifications into calls of four
// replaceable handlers (installed by Room), and sends room messages: each outgoing
// message is one binary frame holding one msgpack array built from send()'s arguments.
//
// Main thread only: open, send and close are called there, and the WebSocket delivers
// its notifications there.
#pragma once

#include "engine/core/ThreadOwner.h"
#include "engine/net/WebSocket.h"

#include <msgpack.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>

class Connection : public engine::WebSocket::Listener {
public:
    engine::WebSocket* socket = nullptr; // owned; null until open and after the close
    std::function<void()> openHandler;
    std::function<void()> closeHandler;
    std::function<void(const engine::WebSocket::Frame&)> messageHandler;
    std::function<void(const engine::WebSocket::ErrorKind&)> errorHandler;
    std::string url;
    // The peer's close code once the socket has closed (0: no close frame arrived).
    int closeCode = 0;
    // The socket's sentence for its last error ("" when none).
    std::string errorText;

    explicit Connection(const std::string& url);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Creates the socket and starts it. If the start is refused (malformed URL), the
    // closed notification runs here, before open returns.
    void open();

    // Packs the arguments as one msgpack array and sends it as one binary frame. No
    // effect without an open socket (the socket drops it, or there is none).
    template <class... Args>
    void send(const Args&... args)
    {
        msgpack::sbuffer buffer(8192);
        packAll(buffer, args...);
        sendBytes(buffer.data(), buffer.size());
    }

    // The frame send() would put on the wire for these arguments.
    template <class... Args>
    static std::string encode(const Args&... args)
    {
        msgpack::sbuffer buffer(8192);
        packAll(buffer, args...);
        return std::string(buffer.data(), buffer.size());
    }

    void close();
    // Gives the peer `grace` to close the socket itself, then closes it from here.
    void closeAfter(std::chrono::milliseconds grace);
    // CLOSED once the socket has been released.
    engine::WebSocket::ReadyState getReadyState() const;

    // WebSocket notifications.
    void onOpened(engine::WebSocket* ws) override;
    void onFrame(engine::WebSocket* ws, const engine::WebSocket::Frame& frame) override;
    void onClosed(engine::WebSocket* ws) override;
    void onError(engine::WebSocket* ws, const engine::WebSocket::ErrorKind& error) override;

private:
    using Packer = msgpack::packer<msgpack::sbuffer>;

    void sendBytes(const char* bytes, std::size_t length);

    template <class... Args>
    static void packAll(msgpack::sbuffer& buffer, const Args&... args)
    {
        Packer packer(buffer);
        packer.pack_array(static_cast<std::uint32_t>(sizeof...(Args)));
        (pack(buffer, packer, args), ...);
    }

    static void pack(msgpack::sbuffer&, Packer& p, int value) { p.pack_int(value); }

    static void pack(msgpack::sbuffer&, Packer& p, const std::string& value)
    {
        p.pack_str(static_cast<std::uint32_t>(checkedSize(value.size())));
        p.pack_str_body(value.data(), static_cast<std::uint32_t>(value.size()));
    }

    // Always the 5-byte float 32 form: msgpack-cxx would write an integral float as an
    // integer, which the server does not read as a number of the state's kind.
    static void pack(msgpack::sbuffer& b, Packer&, float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const char out[5] = {static_cast<char>(0xca), static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                             static_cast<char>(bits >> 8), static_cast<char>(bits)};
        b.write(out, sizeof out);
    }

    template <class V>
    static void pack(msgpack::sbuffer& b, Packer& p, const std::map<std::string, V>& map)
    {
        p.pack_map(static_cast<std::uint32_t>(checkedSize(map.size())));
        for (const auto& [key, value] : map) {
            pack(b, p, key);
            pack(b, p, value);
        }
    }

    static std::size_t checkedSize(std::size_t n)
    {
        if (n > 0xffffffffu)
            throw msgpack::container_size_overflow("container size overflow");
        return n;
    }

    engine::ThreadOwner mainThread_; // open, send and close: the first caller's thread only
};
