#pragma once

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/abort_signal.h"
#include "engine/connector/deadline.h"
#include "engine/connector/failure.h"
#include "engine/connector/tls_stream.h"
#include "engine/connector/url.h"
#include "engine/reader/http_station.h"
#include "engine/station/redirect_trail.h"

namespace engine {

// What every request of one attempt shares: the abort signal, how names are
// looked up, whom TLS trusts, the Listen's permanent redirects, and the hosts
// already looked up in this attempt (each host once).
struct OpenContext {
    OpenContext(const AbortSignal& a, std::string server, TlsTrust t, PermanentRedirects* p)
        : abort(a), nameServer(std::move(server)), trust(std::move(t)), permanent(p) {}

    const AbortSignal& abort;
    std::string nameServer;
    TlsTrust trust;
    PermanentRedirects* permanent = nullptr;
    std::map<std::string, std::vector<sockaddr_storage>> lookedUp;
};

// The addresses of `host` (port 0), looked up through the bounded resolver once
// per attempt; false with `failure` set when the lookup failed.
bool lookUp(const std::string& host, OpenContext& context, const Deadline& deadline,
            std::vector<sockaddr_storage>* addresses, FailureKind* failure);

struct Opened {
    std::unique_ptr<HttpStation> station;
    Url url;  // where the answer came from, after every redirect
};

// Opens an http:// or https:// address and reads its answer's head: each host
// looked up through the bounded resolver, TLS verified for https, redirects
// followed (at most kMostRedirects, a loop reported as such), all before the
// deadline and ended at once by the abort signal. Empty on failure, with
// `failure` set.
Opened openHttp(const Url& url, OpenContext& context, const Deadline& deadline, Expect expect,
                FailureKind* failure);

}  // namespace engine
