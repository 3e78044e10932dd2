#pragma once

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/connector/abort_signal.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/proxy_choice.h"
#include "engine/connector/tls_stream.h"
#include "engine/connector/url.h"
#include "engine/station/connection_pool.h"
#include "engine/station/http_station.h"
#include "engine/station/redirect_trail.h"

namespace engine {

// At most this many requests go out in one attempt before its first sound
// (redirects, playlists and what they name, HLS playlists and the first
// segments): a station that needs more is a maze, not a stream.
inline constexpr int kMostRequestsBeforeSound = 32;
// At most this many hosts are kept looked up in one attempt.
inline constexpr size_t kMostHostsKept = 32;

// What one attempt's walk may still ask for: each address once (read again it
// would lead where it led before), and kMostRequestsBeforeSound requests in all.
struct RequestBudget {
    int left = kMostRequestsBeforeSound;
    std::set<std::string> asked;  // every address asked for, its default port written out
    bool spent = false;           // a request was refused for want of budget
};

// What every request of one attempt shares: the abort signal, how names are
// looked up, whom TLS trusts, the Listen's permanent redirects (null where they
// do not apply), and the hosts already looked up in this attempt (each host
// once). With a pool, its requests are ones whose bodies are read whole: each
// asks to keep its connection (HTTP/1.1), and goes over an idle connection to
// the same place when there is one.
//
// Each connection asks the proxy setup which way it goes out (direct, an HTTP
// proxy or a SOCKS5 one): redirects, playlist entries and segments may lead
// to hosts that the setup treats apart.
struct OpenContext {
    OpenContext(const AbortSignal& a, std::string server, TlsTrust t, PermanentRedirects* p)
        : abort(a), nameServer(std::move(server)), trust(std::move(t)), permanent(p) {}

    const AbortSignal& abort;
    std::string nameServer;
    TlsTrust trust;
    PermanentRedirects* permanent = nullptr;
    std::map<std::string, std::vector<sockaddr_storage>> lookedUp;  // at most kMostHostsKept
    ConnectionPool* pool = nullptr;  // null: a connection of its own for each request
    ProxySetup proxy;
    // Where the log's lines go (the way each connection went, the addresses
    // tried); null: nowhere. Called on the thread that connects.
    std::function<void(const std::string&)> note;
    std::string lastRoute;  // the way last noted, so that each change is noted once
    // Only these bytes of what is asked for (an HLS segment's part of a file),
    // set by the one who asks for them around its request; none: all of it.
    std::optional<ByteRange> range;
    // The walk's bounds until its first sound; none for a context that fetches
    // a stream already playing, which asks again as often as it needs.
    std::optional<RequestBudget> budget;
};

// Whether a request to `address` may go out under the context's budget; one
// that may is counted. Repeated: the attempt asked for it already.
enum class Ask { Go, Repeated, Spent };
Ask askFor(const Url& address, OpenContext& context);

// A new connection to `host`:`port` by `scheme` ("http", "https", "mmst"), the
// way `route` (the proxy setup's choice for them) says, TLS for https. Plain http through an HTTP
// proxy is a connection to the proxy alone, for a request in absolute form. A configured proxy that
// fails is never bypassed: the failure is the proxy's. Null on failure.
std::unique_ptr<ByteStream> reach(const ProxyRoute& route, const std::string& scheme,
                                  const std::string& host, int port, OpenContext& context,
                                  const Deadline& deadline, FailureKind* failure);

// The addresses of `host` (port 0), looked up through the bounded resolver once
// per attempt; false with `failure` set when the lookup failed.
bool lookUp(const std::string& host, OpenContext& context, const Deadline& deadline,
            std::vector<sockaddr_storage>* addresses, FailureKind* failure);

struct Opened {
    std::unique_ptr<HttpStation> station;
    Url url;  // where the answer came from, after every redirect
    // A redirect to an address the walk reaches in forms of its own (mms://,
    // mmsh://, mmst://), with its login: the station is empty then, and the
    // failure UnknownAddress for whoever does not follow it.
    std::string elsewhere;
    // The budget refused the request: asked for already in this attempt, or
    // too many asked for (the failure is NotAStream).
    Ask refused = Ask::Go;
};

// Opens an http:// or https:// address and reads its answer's head: each host
// looked up through the bounded resolver, TLS verified for https, redirects
// followed (at most kMostRedirects, a loop reported as such), all before the
// deadline and ended at once by the abort signal. Each request, the redirects'
// too, goes through the context's budget when it has one. Empty on failure,
// with `failure` set.
//
// With the context's pool, an idle connection to the place is used when there
// is one; when it turns out closed (the server let it go while it was idle:
// nothing at all came back), the request goes once more on a new connection.
Opened openHttp(const Url& url, OpenContext& context, const Deadline& deadline, Expect expect,
                FailureKind* failure);

// A login given for `from` goes with an address it leads to (a redirect, a
// playlist entry) on the same host and port, and to no other host.
void keepCredentials(const Url& from, Url* to);

// After an answer's body was read whole: its connection goes to the context's
// pool for the next request to the same place, when the server keeps it open.
// The station has no connection left then.
void recycle(Opened& opened, OpenContext& context);

}  // namespace engine
