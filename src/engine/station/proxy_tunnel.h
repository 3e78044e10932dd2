#pragma once

#include <string>

#include "engine/connector/byte_stream.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/proxy_choice.h"

namespace engine {

// A connection to a proxy turned into one to the station: once these return
// true, what is written to `proxy` goes to `host`:`port` and what the station
// sends comes back, untouched (TLS to the station starts on it afterwards).
// On false, `failure` says why, and `log` (never holding a password) how the
// proxy answered.

// HTTP CONNECT (RFC 9110, 9.3.6), with the proxy's login when it has one. A
// 407 is ProxyAuth; any other refusal, or an answer that is not HTTP,
// ProxyUnreachable.
bool openHttpTunnel(ByteStream& proxy, const ProxyServer& server, const std::string& host, int port,
                    const Deadline& deadline, FailureKind* failure, std::string* log);

// SOCKS5 (RFC 1928), with RFC 1929's login when the server has one. `host` is a
// name (passed to the proxy) or an address literal. A login refused, or one
// asked for and not given, is ProxyAuth; a refused CONNECT, its reply code's
// failure (socksReplyFailure).
bool openSocksTunnel(ByteStream& proxy, const ProxyServer& server, const std::string& host,
                     int port, const Deadline& deadline, FailureKind* failure, std::string* log);

}  // namespace engine
