#include "server/cluster/NodeAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>

namespace server::cluster {

namespace {

std::string hex(const unsigned char* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::string hmacHex(std::string_view secret, const std::string& message)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len))
        return {};
    return hex(mac, len);
}

std::string signature(std::string_view secret, std::string_view destination, std::string_view method,
                      std::string_view target, std::string_view client, std::string_view body, std::int64_t millis,
                      std::string_view nonce)
{
    // Fields one per line (none holds a newline); the body last, so no field can
    // run into another.
    std::string message;
    message.reserve(destination.size() + method.size() + target.size() + client.size() + body.size() + 48);
    message.append("burrow-node-v2\n").append(destination).append("\n").append(method).append("\n");
    message.append(target).append("\n").append(client).append("\n").append(std::to_string(millis));
    message.append("\n").append(nonce).append("\n").append(body);
    return hmacHex(secret, message);
}

} // namespace

std::string nodeIdentity(std::string_view processId, std::string_view instance)
{
    std::string out(processId);
    out.append("/").append(instance);
    return out;
}

std::string registrationProof(std::string_view secret, std::string_view processId, std::string_view instance,
                              std::string_view address)
{
    std::string message("burrow-node-registration-v1\n");
    message.append(processId).append("\n").append(instance).append("\n").append(address);
    return hmacHex(secret, message);
}

std::string newInstanceId()
{
    unsigned char raw[8];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        const auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       static_cast<std::uint64_t>(unixMillisNow());
        for (int i = 0; i < 8; ++i)
            raw[i] = static_cast<unsigned char>(t >> (8 * i));
    }
    return hex(raw, sizeof raw);
}

std::int64_t unixMillisNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string signNodeRequest(std::string_view secret, std::string_view destination, std::string_view method,
                            std::string_view target, std::string_view client, std::string_view body,
                            std::int64_t unixMillis, std::uint64_t nonce)
{
    unsigned char raw[8];
    for (int i = 0; i < 8; ++i)
        raw[i] = static_cast<unsigned char>(nonce >> (56 - 8 * i));
    const std::string n = hex(raw, 8);
    return "v2 " + std::to_string(unixMillis) + " " + n + " " +
           signature(secret, destination, method, target, client, body, unixMillis, n);
}

NodeAuth::NodeAuth(std::string secret, std::string self) : secret_(std::move(secret)), self_(std::move(self)), nonce_(0)
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&nonce_), sizeof nonce_) != 1)
        nonce_ = static_cast<std::uint64_t>(unixMillisNow()) << 16;
}

NodeAuth::Verdict NodeAuth::verify(std::string_view header, std::string_view method, std::string_view target,
                                   std::string_view client, std::string_view body, std::int64_t nowMillis)
{
    constexpr std::string_view kVersion = "v2 ";
    if (header.substr(0, kVersion.size()) != kVersion)
        return Verdict::Malformed;
    header.remove_prefix(kVersion.size());
    const std::size_t space = header.find(' ');
    if (space == std::string_view::npos)
        return Verdict::Malformed;
    std::int64_t millis = 0;
    const std::string_view stamp = header.substr(0, space);
    auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), millis);
    if (ec != std::errc() || end != stamp.data() + stamp.size())
        return Verdict::Malformed;
    header.remove_prefix(space + 1);
    const std::size_t space2 = header.find(' ');
    if (space2 != 16 || header.substr(0, 16).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return Verdict::Malformed;
    const std::string_view nonce = header.substr(0, 16);
    const std::string_view given = header.substr(17);
    const std::string expected = signature(secret_, self_, method, target, client, body, millis, nonce);
    if (expected.empty() || given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return Verdict::BadSignature;
    const std::int64_t skew = kNodeClockSkew.count();
    if (millis < nowMillis - skew || millis > nowMillis + skew)
        return Verdict::Stale;
    // Forget what is past the window: such a request is refused as stale anyway.
    while (!seenOrder_.empty() && (seenOrder_.front().first < nowMillis - skew || seenOrder_.size() > kMaxSeen)) {
        seen_.erase(seenOrder_.front().second);
        seenOrder_.pop_front();
    }
    if (!seen_.insert(expected).second)
        return Verdict::Replayed;
    seenOrder_.emplace_back(millis, expected);
    return Verdict::Ok;
}

bool NodeAuth::provenNode(std::string_view processId, std::string_view instance, std::string_view address,
                          std::string_view proof) const
{
    if (instance.empty() || proof.size() != 64)
        return false;
    const std::string expected = registrationProof(secret_, processId, instance, address);
    return expected.size() == proof.size() && CRYPTO_memcmp(expected.data(), proof.data(), proof.size()) == 0;
}

const char* verdictLabel(NodeAuth::Verdict v)
{
    switch (v) {
    case NodeAuth::Verdict::Ok:
        return "ok";
    case NodeAuth::Verdict::Malformed:
        return "malformed";
    case NodeAuth::Verdict::BadSignature:
        return "bad_signature";
    case NodeAuth::Verdict::Stale:
        return "stale";
    case NodeAuth::Verdict::Replayed:
        return "replayed";
    }
    return "?";
}

const char* verdictText(NodeAuth::Verdict v)
{
    switch (v) {
    case NodeAuth::Verdict::Ok:
        return "ok";
    case NodeAuth::Verdict::Malformed:
        return "the cluster header is not a signed node request";
    case NodeAuth::Verdict::BadSignature:
        return "the request's signature does not match this node's cluster secret, or names another node";
    case NodeAuth::Verdict::Stale:
        return "the request's time is too far from this node's clock (are the nodes' clocks in sync?)";
    case NodeAuth::Verdict::Replayed:
        return "this signed request was already received once";
    }
    return "?";
}

} // namespace server::cluster
