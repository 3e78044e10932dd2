#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/connector/failure.h"

namespace engine {

// The SOCKS5 exchange (RFC 1928, with RFC 1929's login), as bytes to send and
// the proxy's answers read from the bytes received so far: plain functions, so
// that a table tests them and a fuzzer feeds them anything.

// The greeting: no login, or a user and password when the proxy address gives one.
std::string socksGreeting(bool withLogin);

// The login; empty when the user or the password is longer than the 255 bytes
// the protocol carries.
std::string socksLogin(const std::string& user, const std::string& password);

// The CONNECT request to `host` (an IPv4 or IPv6 literal, sent as an address;
// anything else is a name the proxy looks up, at most 255 bytes) at `port`;
// empty when the name is too long or empty.
std::string socksConnectRequest(const std::string& host, int port);

// What a proxy's answer says once enough of it came.
struct SocksAnswer {
    enum class Step {
        NeedMore,   // the answer is not whole yet
        Done,       // `length` bytes were the answer; `code` is its status
        Malformed,  // not a SOCKS5 answer
    };
    Step step = Step::NeedMore;
    size_t length = 0;
    int code = 0;
};

// The proxy's choice of method: code 0 (none), 2 (user and password) or 0xFF
// (none acceptable).
SocksAnswer readMethodChoice(std::string_view bytes);
// The login's answer: code 0 accepted, anything else refused.
SocksAnswer readLoginReply(std::string_view bytes);
// The CONNECT answer: code 0 succeeded, else RFC 1928's reply code; its bound
// address (IPv4, IPv6 or a name) is skipped.
SocksAnswer readConnectReply(std::string_view bytes);

// The failure a CONNECT reply code stands for: the proxy's own refusal (1 a
// general failure, 2 not allowed by its rules, 7 and 8 not supported, and any
// code RFC 1928 does not name) is the proxy's; 3 network and 4 host
// unreachable are the network's, 5 refused the station's, 6 (TTL expired) a
// station that does not answer.
FailureKind socksReplyFailure(int code);

// RFC 1928's words for a reply code, for the log.
const char* socksReplyName(int code);

}  // namespace engine
