/*
 * Builds the messages a SOCKS5 client sends and reads the proxy's answers, keeping no state
 * between calls. The exchange runs greeting, method choice, login if the proxy picks it, then the
 * CONNECT request and its reply. The readers work on the bytes received so far and answer NeedMore
 * until the reply is whole, so a caller asks again with the same bytes and those that followed. A
 * builder returns an empty string for a field its one length byte cannot carry.
 */
#include "engine/reader/socks_reply.h"

#include <arpa/inet.h>

namespace engine {
namespace {

constexpr char kVersion = 5;
constexpr char kLoginVersion = 1;
constexpr size_t kMostField = 255;

// High byte first, as the protocol wants it: port 8080 (0x1F90) becomes 1F 90.
std::string twoBytes(int value) {
    return {static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
}

// Through uint8_t, so that a byte of 0xFF reads as 255 and not as -1 where char is signed.
uint8_t byteAt(std::string_view bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

// A two-byte answer: a version byte, then the code.
SocksAnswer readPair(std::string_view bytes, char version) {
    if (bytes.size() < 2) {
        // A wrong version shows in the first byte, so one byte is enough for Malformed; a right
        // one still waits for its code.
        return bytes.empty() || bytes[0] == version ? SocksAnswer{}
                                                    : SocksAnswer{SocksAnswer::Step::Malformed};
    }
    if (bytes[0] != version) {
        return {SocksAnswer::Step::Malformed};
    }
    return {SocksAnswer::Step::Done, 2, byteAt(bytes, 1)};
}

}  // namespace

std::string socksGreeting(bool withLogin) {
    if (withLogin) {
        return {kVersion, 2, 0, 2};
    }
    return {kVersion, 1, 0};
}

std::string socksLogin(const std::string& user, const std::string& password) {
    if (user.size() > kMostField || password.size() > kMostField) {
        return {};
    }
    std::string out{kLoginVersion, static_cast<char>(user.size())};
    out += user;
    out += static_cast<char>(password.size());
    out += password;
    return out;
}

std::string socksConnectRequest(const std::string& host, int port) {
    std::string out{kVersion, 1, 0};
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        out += '\x01';
        // inet_pton leaves the address in network byte order, so its bytes go out as they lie.
        out.append(reinterpret_cast<const char*>(&v4), sizeof v4);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        out += '\x04';
        out.append(reinterpret_cast<const char*>(&v6), sizeof v6);
    } else {
        if (host.empty() || host.size() > kMostField) {
            return {};
        }
        out += '\x03';
        out += static_cast<char>(host.size());
        out += host;
    }
    return out + twoBytes(port);
}

SocksAnswer readMethodChoice(std::string_view bytes) {
    return readPair(bytes, kVersion);
}

SocksAnswer readLoginReply(std::string_view bytes) {
    return readPair(bytes, kLoginVersion);
}

SocksAnswer readConnectReply(std::string_view bytes) {
    // VER REP RSV ATYP, then the bound address and port.
    if (!bytes.empty() && bytes[0] != kVersion) {
        return {SocksAnswer::Step::Malformed};
    }
    // Five bytes reach the address type at index 3 and the first address byte, which for a name is
    // its length.
    if (bytes.size() < 5) {
        return {};
    }
    size_t address = 0;
    switch (byteAt(bytes, 3)) {
        case 1:
            address = 4;
            break;
        case 4:
            address = 16;
            break;
        case 3:
            // The length byte and the name after it: a name of 11 bytes makes 12 here and a reply
            // of 18 in all.
            address = 1 + byteAt(bytes, 4);
            break;
        default:
            // A failure may come without a usable address: its code still counts.
            if (byteAt(bytes, 1) != 0) {
                // Without a known type the address has no known size, so only the four head bytes
                // are counted.
                return {SocksAnswer::Step::Done, 4, byteAt(bytes, 1)};
            }
            return {SocksAnswer::Step::Malformed};
    }
    // The head, the address and the port: 10 bytes for IPv4, 22 for IPv6.
    const size_t length = 4 + address + 2;
    if (bytes.size() < length) {
        return {};
    }
    return {SocksAnswer::Step::Done, length, byteAt(bytes, 1)};
}

FailureKind socksReplyFailure(int code) {
    switch (code) {
        case 3:
        case 4:
            return FailureKind::NoNetwork;
        case 5:
            return FailureKind::Refused;
        case 6:
            return FailureKind::Stalled;
        default:
            return FailureKind::ProxyUnreachable;
    }
}

const char* socksReplyName(int code) {
    switch (code) {
        case 0:
            return "succeeded";
        case 1:
            return "general SOCKS server failure";
        case 2:
            return "connection not allowed by ruleset";
        case 3:
            return "network unreachable";
        case 4:
            return "host unreachable";
        case 5:
            return "connection refused";
        case 6:
            return "TTL expired";
        case 7:
            return "command not supported";
        case 8:
            return "address type not supported";
        default:
            return "unassigned reply code";
    }
}

}  // namespace engine
