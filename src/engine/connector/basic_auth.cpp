/*
 * Joins user and password with a colon and encodes them in base64, three bytes to four characters,
 * filling up a short last group with '='.
 */
#include "engine/connector/basic_auth.h"

#include <cstdint>

namespace engine {

std::string basicAuthorization(const std::string& user, const std::string& password) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out = "Basic ";
    for (size_t i = 0; i < in.size(); i += 3) {
        // The cast keeps a byte above 127 from spreading its sign over the group's higher bits. A
        // lone last byte 97 gives indexes 24 and 16, so "YQ==".
        uint32_t group = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) {
            group |= static_cast<uint8_t>(in[i + 1]) << 8;
        }
        if (i + 2 < in.size()) {
            group |= static_cast<uint8_t>(in[i + 2]);
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kAlphabet[group & 63] : '=';
    }
    return out;
}

}  // namespace engine
