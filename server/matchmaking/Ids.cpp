#include "server/matchmaking/Ids.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace server {

std::string randomId(std::size_t length, const std::string& alphabet)
{
    const std::size_t n = alphabet.size();
    const unsigned limit = 256 - (256 % n); // bytes at or above this are rejected
    std::string out;
    unsigned char buf[32];
    while (out.size() < length) {
        if (RAND_bytes(buf, sizeof buf) != 1)
            throw IdError("the random number source failed");
        for (unsigned char b : buf) {
            if (b >= limit)
                continue;
            out.push_back(alphabet[b % n]);
            if (out.size() == length)
                break;
        }
    }
    return out;
}

std::string newRoomId() { return randomId(protocol::kRoomIdLength, std::string(protocol::kRoomIdAlphabet)); }
std::string newSessionId() { return randomId(protocol::kSessionIdLength, std::string(protocol::kIdCharacters)); }
std::string newProcessId() { return randomId(protocol::kProcessIdLength, std::string(protocol::kIdCharacters)); }

std::string newSeatToken()
{
    unsigned char bytes[protocol::kSeatTokenLength / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw IdError("the random number source failed");
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(protocol::kSeatTokenDigits[b >> 4]);
        out.push_back(protocol::kSeatTokenDigits[b & 0xF]);
    }
    return out;
}

bool secretsEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace server
