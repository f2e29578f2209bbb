#include "tests/support/ScriptedPeerImpl.h"

#include <boost/asio/post.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

std::string HttpExchange::header(const std::string& name) const
{
    // Takes unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name))
            return v;
    // A missing header and one with an empty value look the same to the caller.
    return "";
}

// Drops everything that is not a hex digit first and pairs what remains, so "0 1ab" gives 01 ab.
// An odd digit at the end is ignored: "01 f" gives just 01. A "0x" prefix would shift the pairs,
// since its 0 counts as a digit.
Bytes hexBytes(const std::string& hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes)
{
    std::string out;
    // Room for the longest piece: a space, two digits and the terminating zero.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

// A self-signed certificate for localhost / 127.0.0.1, written to a temporary PEM file.
struct TestCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string file;

    TestCertificate()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert)
            throw std::runtime_error("test certificate: key generation failed");
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        addExtension(NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        if (X509_sign(cert, key, EVP_sha256()) == 0)
            throw std::runtime_error("test certificate: signing failed");

        char path[] = "/tmp/burrow-peer-cert-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            throw std::runtime_error("test certificate: no temporary file");
        FILE* f = fdopen(fd, "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
        file = path;
    }

    ~TestCertificate()
    {
        if (!file.empty())
            ::unlink(file.c_str());
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    // Parses value in OpenSSL's config syntax and appends the extension. The certificate is passed
    // as both issuer and subject, as it signs itself. X509_add_ext stores a copy, so ext is freed
    // here.
    void addExtension(int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
};

ScriptedPeer::Impl::Impl(Mode m) : mode(m), acceptor(io)
{
    if (mode == Mode::Tls) {
        certificate = std::make_unique<TestCertificate>();
        tls.emplace(asio::ssl::context::tls_server);
        SSL_CTX_use_certificate(tls->native_handle(), certificate->cert);
        SSL_CTX_use_PrivateKey(tls->native_handle(), certificate->key);
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    doAccept();
    thread = std::thread([this] { io.run(); });
}

ScriptedPeer::Impl::~Impl()
{
    asio::post(io, [this] {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        if (current)
            current->drop();
        current.reset();
        // Every connection still open, parked or not: one answered but still
        // writing holds itself alive until its write ends, and that write's
        // handler never runs once the loop stops.
        for (auto& w : sessions)
            if (auto session = w.lock())
                session->abandon();
        sessions.clear();
        parked.clear();
        io.stop();
    });
    thread.join();
}

void ScriptedPeer::Impl::doAccept()
{
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec)
            return;
        std::erase_if(sessions, [](const std::weak_ptr<HttpWaiter>& w) { return w.expired(); });
        sessions.push_back(mode == Mode::Tls ? startTlsSession(*this, std::move(socket))
                                             : startPlainSession(*this, std::move(socket)));
        doAccept();
    });
}

ScriptedPeer::ScriptedPeer(Mode mode) : impl_(std::make_unique<Impl>(mode)) {}

// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
ScriptedPeer::~ScriptedPeer() = default;

// Stored without the mutex, so install the pump before any thread starts waiting.
void ScriptedPeer::setWaitPump(std::function<void()> pump) { impl_->pump = std::move(pump); }

unsigned short ScriptedPeer::port() const { return impl_->port; }

std::string ScriptedPeer::endpoint() const
{
    const std::string p = std::to_string(impl_->port);
    return impl_->mode == Mode::Tls ? "wss://localhost:" + p : "ws://127.0.0.1:" + p;
}

std::string ScriptedPeer::certificateFile() const { return impl_->certificate ? impl_->certificate->file : ""; }

void ScriptedPeer::answerHttp(int status, std::string body, std::string contentType)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->answers.push_back({status, std::move(body), std::move(contentType)});
    }
    // Posted because parked belongs to the io thread. If no request is waiting, the answer stays
    // queued and the next request picks it up on arrival.
    asio::post(impl_->io, [impl = impl_.get()] { impl->serveParked(); });
}

std::optional<HttpExchange> ScriptedPeer::waitHttpRequest(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->requests, timeout);
}

std::optional<std::string> ScriptedPeer::waitWsClient(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->accepted, timeout);
}

std::optional<Bytes> ScriptedPeer::waitFrame(std::chrono::milliseconds timeout)
{
    return impl_->waitPop(impl_->frames, timeout);
}

bool ScriptedPeer::waitWsGone(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->waitFor([&] { return impl_->currentGone; }, timeout, lock);
}

// Returns before the frame is written. The client is chosen when the posted handler runs, and
// without a current client the frame is discarded.
void ScriptedPeer::sendFrame(Bytes bytes, bool binary)
{
    asio::post(impl_->io, [impl = impl_.get(), bytes = std::move(bytes), binary]() mutable {
        if (impl->current)
            impl->current->send(std::move(bytes), binary);
    });
}

void ScriptedPeer::sendJoined(const std::string& joinText, const Bytes& handshake)
{
    // For example, "ab" with handshake {1} becomes 10, 2, 'a', 'b', 1. The length is a single
    // byte, so keep the text to 255 bytes.
    Bytes f{10, static_cast<std::uint8_t>(joinText.size())};
    f.insert(f.end(), joinText.begin(), joinText.end());
    f.insert(f.end(), handshake.begin(), handshake.end());
    sendFrame(std::move(f));
}

void ScriptedPeer::sendJoinError(const std::string& text)
{
    Bytes f{11, static_cast<std::uint8_t>(text.size())};
    f.insert(f.end(), text.begin(), text.end());
    sendFrame(std::move(f));
}

// Two separate messages: sendState() on {7} sends {14} and then {7}. The single io thread runs the
// posts in order, so the code goes first.
void ScriptedPeer::sendTwo(std::uint8_t code, const Bytes& payload)
{
    sendFrame({code});
    sendFrame(payload);
}

// Frames queued earlier by the same thread still go out before the close.
void ScriptedPeer::closeWs(std::uint16_t code)
{
    asio::post(impl_->io, [impl = impl_.get(), code] {
        if (impl->current)
            impl->current->close(code);
    });
}

// Unlike closeWs(), this does not wait for queued frames, so call it after the client has received
// what it should see.
void ScriptedPeer::dropWs()
{
    asio::post(impl_->io, [impl = impl_.get()] {
        if (impl->current)
            impl->current->drop();
    });
}

} // namespace testsupport