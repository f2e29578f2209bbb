#include "server/matchmaking/Ids.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>

namespace server {

std::string randomId(std::size_t length, const std::string& alphabet) {
    const std::size_t n = alphabet.size();
    const unsigned limit = 256 - (256 % n); // bytes at or above this are rejected
    std::string out;
    unsigned char buf[32];
    while (out.size() < length) {
        if (RAND_bytes(buf, sizeof buf) != 1) throw IdError("the random number source failed");
        for (unsigned char b : buf) {
            if (b >= limit) continue;
            out.push_back(alphabet[b % n]);
            if (out.size() == length) break;
        }
    }
    return out;
}

namespace {
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}

std::string newRoomId() { return randomId(kRoomIdLength, kRoomIdAlphabet); }
std::string newSessionId() { return randomId(12, kAlnum); }
std::string newProcessId() { return randomId(9, kAlnum); }

std::string newSeatToken() {
    unsigned char bytes[kSeatTokenLength / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw IdError("the random number source failed");
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

bool secretsEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string normaliseRoomId(const std::string& typed) {
    std::string out;
    for (char c : typed) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& pair : kRoomIdLookAlikes)
            if (u == pair[0][0]) u = pair[1][0];
        out.push_back(u);
    }
    return out;
}

} // namespace server
