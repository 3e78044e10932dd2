/*
 * Turns an open proxy connection into a tunnel to the station, by HTTP CONNECT or by SOCKS5. Both
 * ways send a request and collect the answer piece by piece until a parser finds it complete, all
 * against the one deadline the caller gave. CONNECT takes a single round trip; SOCKS5 takes a
 * greeting, a login if the proxy picks one, and then the connect request, in that order. Each
 * failing step sets both the failure kind and a log line and returns at once, leaving the
 * connection partway through the exchange.
 */
#include "engine/station/proxy_tunnel.h"

#include <functional>

#include "engine/connector/basic_auth.h"
#include "engine/reader/http_answer.h"
#include "engine/reader/socks_reply.h"

namespace engine {
namespace {

// More than any proxy's answer to CONNECT needs: beyond it, the answer is not one.
constexpr size_t kMostHead = 16 * 1024;

using Io = ByteStream::Io;

// The failure for a proxy connection that broke, timed out or was aborted.
FailureKind ioFailure(Io io) {
    return io == Io::Timeout ? FailureKind::Stalled : FailureKind::ProxyUnreachable;
}

// Reads until `whole` says the answer is complete (it returns its length), at
// most `most` bytes. False with `failure` set when the proxy closed, failed or
// went silent; `answer` then holds what came.
bool readAnswer(ByteStream& proxy, size_t most,
                const std::function<size_t(std::string_view)>& whole, const Deadline& deadline,
                std::string* answer, FailureKind* failure) {
    answer->clear();
    uint8_t buffer[512];
    // The limit is checked before each read, so the answer can end up to 511 bytes over it: with
    // 16383 bytes held and a limit of 16384, one more read of 512 is still made.
    while (answer->size() < most) {
        size_t got = 0;
        const Io io = proxy.read(buffer, sizeof buffer, &got, deadline);
        if (io != Io::Ok) {
            *failure = ioFailure(io);
            return false;
        }
        answer->append(reinterpret_cast<const char*>(buffer), got);
        // The whole answer so far is parsed again after each read, since it may arrive split at
        // any byte.
        if (whole(*answer) > 0) {
            return true;
        }
    }
    *failure = FailureKind::ProxyUnreachable;
    return false;
}

bool send(ByteStream& proxy, const std::string& bytes, const Deadline& deadline,
          FailureKind* failure) {
    const Io io = proxy.writeAll(bytes.data(), bytes.size(), deadline);
    if (io != Io::Ok) {
        *failure = ioFailure(io);
        return false;
    }
    return true;
}

// One exchange of SOCKS5: the request sent, the answer read by `reader`.
bool exchange(ByteStream& proxy, const std::string& request,
              SocksAnswer (*reader)(std::string_view), const Deadline& deadline,
              SocksAnswer* answer, FailureKind* failure) {
    if (!send(proxy, request, deadline, failure)) {
        return false;
    }
    std::string bytes;
    bool malformed = false;
    const auto whole = [&](std::string_view got) -> size_t {
        *answer = reader(got);
        // A malformed answer also counts as complete, which stops the reading at once instead of
        // waiting out the deadline for bytes that can't mend it.
        malformed = answer->step == SocksAnswer::Step::Malformed;
        return answer->step == SocksAnswer::Step::NeedMore ? 0 : 1;
    };
    if (!readAnswer(proxy, 512, whole, deadline, &bytes, failure)) {
        return false;
    }
    // The proxy must send exactly one answer and then wait. Bytes beyond its length are refused,
    // because they would be dropped with `bytes` and missing from the next step or from the
    // tunnel.
    if (malformed || bytes.size() != answer->length) {
        *failure = FailureKind::ProxyUnreachable;
        return false;
    }
    return true;
}

// An IPv6 literal is put in brackets so that its colons aren't mixed up with the port's: "::1" and
// 443 give "[::1]:443", while "example.com" and 80 give "example.com:80".
std::string authority(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

bool openHttpTunnel(ByteStream& proxy, const ProxyServer& server, const std::string& host, int port,
                    const Deadline& deadline, FailureKind* failure, std::string* log) {
    const std::string target = authority(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // A user without a password, or a password without a user, still counts as a login.
    if (!server.user.empty() || !server.password.empty()) {
        request +=
            "Proxy-Authorization: " + basicAuthorization(server.user, server.password) + "\r\n";
    }
    request += "\r\n";
    if (!send(proxy, request, deadline, failure)) {
        *log = "the proxy closed the connection";
        return false;
    }
    std::string answer;
    if (!readAnswer(proxy, kMostHead, headLength, deadline, &answer, failure)) {
        *log = "no answer to CONNECT";
        return false;
    }
    AnswerHead head;
    // The head is cut out of the answer first, as the last read may have brought bytes beyond it.
    if (!parseHead(answer.substr(0, headLength(answer)), &head) || head.version == 0) {
        *log = "the proxy's answer to CONNECT is not HTTP";
        *failure = FailureKind::ProxyUnreachable;
        return false;
    }
    *log = "CONNECT " + target + ": " + std::to_string(head.status);
    // Any 2xx status opens the tunnel, not just 200.
    if (head.status >= 200 && head.status <= 299) {
        return true;
    }
    *failure = head.status == 407 ? FailureKind::ProxyAuth : FailureKind::ProxyUnreachable;
    return false;
}

bool openSocksTunnel(ByteStream& proxy, const ProxyServer& server, const std::string& host,
                     int port, const Deadline& deadline, FailureKind* failure, std::string* log) {
    const bool withLogin = !server.user.empty() || !server.password.empty();
    SocksAnswer answer;
    if (!exchange(proxy, socksGreeting(withLogin), readMethodChoice, deadline, &answer, failure)) {
        *log = "no SOCKS5 greeting";
        return false;
    }
    // Method 2 is user and password. A proxy that picks it without having been offered a login
    // falls to the branch below and is refused as a method not offered; one that picks 0 goes
    // straight to the connect request, even when a login is set.
    if (answer.code == 2 && withLogin) {
        const std::string login = socksLogin(server.user, server.password);
        // An empty string means the login couldn't be encoded, so nothing is sent.
        if (login.empty()) {
            *log = "the proxy's user or password is too long for SOCKS5";
            *failure = FailureKind::ProxyAuth;
            return false;
        }
        if (!exchange(proxy, login, readLoginReply, deadline, &answer, failure)) {
            *log = "no answer to the SOCKS5 login";
            return false;
        }
        if (answer.code != 0) {
            *log = "the SOCKS5 login was refused";
            *failure = FailureKind::ProxyAuth;
            return false;
        }
    } else if (answer.code != 0) {
        // 0xFF: no method acceptable, which a proxy that wants a login says
        // to a client without one.
        *log = answer.code == 0xFF ? "the SOCKS5 proxy accepts none of the offered logins"
                                   : "the SOCKS5 proxy chose a method not offered";
        *failure = answer.code == 0xFF ? FailureKind::ProxyAuth : FailureKind::ProxyUnreachable;
        return false;
    }
    // The name goes to the proxy as given, with no lookup here.
    const std::string request = socksConnectRequest(host, port);
    if (request.empty()) {
        *log = "the station's name is too long for SOCKS5";
        *failure = FailureKind::UnknownAddress;
        return false;
    }
    if (!exchange(proxy, request, readConnectReply, deadline, &answer, failure)) {
        *log = "no answer to the SOCKS5 CONNECT";
        return false;
    }
    *log = "SOCKS5 CONNECT " + authority(host, port) + ": " + socksReplyName(answer.code);
    // The log line above is set for success too; only reply code 0 means the proxy has reached the
    // station.
    if (answer.code != 0) {
        *failure = socksReplyFailure(answer.code);
        return false;
    }
    return true;
}

}  // namespace engine
