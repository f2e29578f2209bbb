// Tls: client-side TLS setup shared by the WebSocket and HTTP clients.
//
// Private to engine/net (.cpp files only). Certificates are checked against the
// system's CA store (OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR) or an explicit CA file, and must name the host that was dialled.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace engine::detail {

// A client context that verifies the peer. Throws boost::system::system_error when
// the CA file cannot be read.
inline void configureTlsClient(boost::asio::ssl::context& ctx, const std::string& caFile)
{
    ctx.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                    boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                    boost::asio::ssl::context::no_tlsv1_1);
    if (caFile.empty())
        ctx.set_default_verify_paths();
    else
        ctx.load_verify_file(caFile);
    ctx.set_verify_mode(boost::asio::ssl::verify_peer);
}

// Sets SNI and the name (or IP address) the certificate must carry. False when
// OpenSSL refuses the name.
inline bool prepareTlsHost(SSL* ssl, const std::string& host)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    if (!ec)
        return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
        return false;
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

} // namespace engine::detail
