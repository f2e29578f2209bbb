#include "server/cluster/TlsContext.h"

#include <boost/asio/ssl/context.hpp>

#include <openssl/err.h>

#include <stdexcept>

namespace server::cluster {

namespace ssl = boost::asio::ssl;

namespace {

std::string openSslReason(const boost::system::error_code& ec)
{
    std::string why = ec.message();
    if (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        why = buf;
    }
    ERR_clear_error();
    return why;
}

// Loads one file into the context, or throws with the file's name and the reason.
template <class Load>
void load(const std::string& what, const std::string& path, Load loadFile)
{
    boost::system::error_code ec;
    loadFile(ec);
    if (ec)
        throw std::runtime_error("cannot use the " + what + " \"" + path + "\": " + openSslReason(ec));
}

TlsContextPtr common(const TlsFiles& f, ssl::context::method method)
{
    auto ctx = std::make_shared<ssl::context>(method);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    load("CA file", f.ca, [&](boost::system::error_code& ec) { ctx->load_verify_file(f.ca, ec); });
    if (!f.cert.empty()) {
        load("certificate file", f.cert,
             [&](boost::system::error_code& ec) { ctx->use_certificate_chain_file(f.cert, ec); });
        load("key file", f.key,
             [&](boost::system::error_code& ec) { ctx->use_private_key_file(f.key, ssl::context::pem, ec); });
        if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
            ERR_clear_error();
            throw std::runtime_error("the key in \"" + f.key + "\" does not belong to the certificate in \"" + f.cert +
                                     "\"");
        }
    }
    return ctx;
}

} // namespace

TlsContextPtr clientTlsContext(const TlsFiles& files)
{
    auto ctx = common(files, ssl::context::tls_client);
    ctx->set_verify_mode(ssl::verify_peer);
    return ctx;
}

TlsContextPtr serverTlsContext(const TlsFiles& files)
{
    if (files.cert.empty() || files.key.empty())
        throw std::runtime_error("a TLS listener needs a certificate and a key");
    auto ctx = common(files, ssl::context::tls_server);
    ctx->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    return ctx;
}

std::string tlsFilesError(const TlsFiles& files, bool certOptional)
{
    if (files.ca.empty())
        return "a CA file";
    if (files.cert.empty() != files.key.empty())
        return files.cert.empty() ? "a certificate file" : "a key file";
    if (files.cert.empty() && !certOptional)
        return "a certificate and a key file";
    return "";
}

} // namespace server::cluster
