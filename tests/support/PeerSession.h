// One accepted connection of the scripted peer, plain or TLS: an HTTP request,
// answered as scripted, or upgraded to a WebSocket whose frames the test sees.
// Included only by PeerSessionPlain.cpp and PeerSessionTls.cpp (io thread only).
#pragma once

#include "tests/support/ScriptedPeerImpl.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <optional>
#include <type_traits>

namespace testsupport {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

template <bool Tls>
class PeerSession final : public WsPeerConn, public HttpWaiter, public std::enable_shared_from_this<PeerSession<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    PeerSession(ScriptedPeer::Impl& peer, tcp::socket socket) : peer_(peer), stream_(makeStream(std::move(socket))) {}

    void run()
    {
        if constexpr (Tls)
            do_tls_handshake();
        else
            do_read_request();
    }

    void send(Bytes bytes, bool binary) override
    {
        if (!ws_ || ended_)
            return;
        queue_.emplace_back(std::move(bytes), binary);
        if (queue_.size() == 1)
            do_write();
    }

    void close(std::uint16_t code) override
    {
        if (!ws_ || ended_)
            return;
        closeRequested_ = true;
        closeCode_ = code;
        if (queue_.empty())
            do_close();
    }

    void drop() override
    {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    void abandon() override
    {
        drop();
        self_.reset();
    }

    void answer(int status, std::string body, std::string contentType) override
    {
        res_.result(static_cast<unsigned>(status));
        res_.version(11);
        res_.set(http::field::content_type, contentType);
        res_.set(http::field::connection, "close");
        res_.body() = std::move(body);
        res_.prepare_payload();
        do_write_response();
    }

private:
    std::shared_ptr<PeerSession> self() { return this->shared_from_this(); }

    Next makeStream(tcp::socket socket)
    {
        if constexpr (Tls)
            return Next(std::move(socket), *peer_.tls);
        else
            return Next(std::move(socket));
    }

    // Secure the connection with the test certificate.
    void do_tls_handshake()
    {
        if constexpr (Tls)
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [s = self()](beast::error_code ec) { s->on_tls_handshake(ec); });
    }

    void on_tls_handshake(beast::error_code ec)
    {
        if (ec)
            return; // the client gave up (for example it refused the certificate)
        do_read_request();
    }

    // Read the HTTP request (plain request or WebSocket upgrade).
    void do_read_request()
    {
        http::async_read(stream_, buffer_, req_,
                         [s = self()](beast::error_code ec, std::size_t) { s->on_read_request(ec); });
    }

    void on_read_request(beast::error_code ec)
    {
        if (ec)
            return;
        if (websocket::is_upgrade(req_))
            return do_accept_ws();
        HttpExchange ex;
        ex.method = std::string(req_.method_string());
        ex.target = std::string(req_.target());
        for (const auto& field : req_)
            ex.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        ex.body = req_.body();
        peer_.pushRequest(std::move(ex));
        peer_.parked.push_back(this->weak_from_this());
        self_ = self(); // stay alive while parked
        peer_.serveParked();
    }

    // Send the scripted answer and end the connection.
    void do_write_response()
    {
        http::async_write(stream_, res_, [s = self()](beast::error_code ec, std::size_t) { s->on_write_response(ec); });
    }

    void on_write_response(beast::error_code ec)
    {
        self_.reset();
        if (ec)
            return;
        drop();
    }

    // Complete the WebSocket handshake with the request already read.
    void do_accept_ws()
    {
        ws_.emplace(stream_);
        ws_->read_message_max(16 << 20);
        ws_->auto_fragment(false);
        ws_->async_accept(req_, [s = self()](beast::error_code ec) { s->on_accept_ws(ec); });
    }

    void on_accept_ws(beast::error_code ec)
    {
        if (ec)
            return;
        peer_.wsAccepted(self(), std::string(req_.target()));
        do_read_frame();
    }

    // Wait for the client's next frame.
    void do_read_frame()
    {
        ws_->async_read(frame_, [s = self()](beast::error_code ec, std::size_t) { s->on_read_frame(ec); });
    }

    void on_read_frame(beast::error_code ec)
    {
        if (ec) {
            ended_ = true;
            queue_.clear();
            peer_.wsEnded(this);
            return;
        }
        const auto data = frame_.cdata();
        const auto* p = static_cast<const std::uint8_t*>(data.data());
        peer_.wsFrame(Bytes(p, p + data.size()));
        frame_.consume(frame_.size());
        do_read_frame();
    }

    // Send the oldest queued frame.
    void do_write()
    {
        ws_->binary(queue_.front().second);
        ws_->async_write(asio::buffer(queue_.front().first),
                         [s = self()](beast::error_code ec, std::size_t) { s->on_write(ec); });
    }

    void on_write(beast::error_code ec)
    {
        if (ec) {
            queue_.clear();
            return;
        }
        queue_.pop_front();
        if (!queue_.empty())
            do_write();
        else if (closeRequested_)
            do_close();
    }

    // Send an orderly close; the read loop ends when the client answers.
    void do_close()
    {
        ws_->async_close(websocket::close_reason(closeCode_), [s = self()](beast::error_code ec) { s->on_close(ec); });
    }

    void on_close(beast::error_code ec)
    {
        if (ec)
            drop();
    }

    ScriptedPeer::Impl& peer_;
    Next stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> req_;
    http::response<http::string_body> res_;
    std::optional<websocket::stream<Next&>> ws_;
    beast::flat_buffer frame_;
    std::deque<std::pair<Bytes, bool>> queue_;
    std::shared_ptr<PeerSession> self_;
    bool closeRequested_ = false;
    std::uint16_t closeCode_ = 1000;
    bool ended_ = false;
};

template <bool Tls>
std::shared_ptr<HttpWaiter> startPeerSession(ScriptedPeer::Impl& peer, tcp::socket socket)
{
    auto s = std::make_shared<PeerSession<Tls>>(peer, std::move(socket));
    s->run();
    return s;
}

} // namespace testsupport
