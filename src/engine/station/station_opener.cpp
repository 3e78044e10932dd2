/*
 * Turns an http or https address into a station whose answer has begun. openHttp() applies the
 * remembered permanent redirects, then loops: request() asks once, over an idle pooled connection
 * or a new one from connect(), and a redirect gives the next address, which the trail has to
 * allow. connect() finds its addresses through lookUp(), which keeps them in the context for later
 * requests. recycle() gives a connection back under the same kind of key that request() takes it
 * by.
 */
#include "engine/station/station_opener.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/connector/resolver.h"
#include "engine/connector/tcp_connection.h"

namespace engine {
namespace {

// Addresses are kept with port 0, as one host may be asked on several ports; the list comes in by
// value, so the port is written into a copy.
std::vector<sockaddr_storage> withPort(std::vector<sockaddr_storage> addresses, int port) {
    for (sockaddr_storage& a : addresses) {
        if (a.ss_family == AF_INET6) {
            reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(static_cast<uint16_t>(port));
        } else {
            reinterpret_cast<sockaddr_in&>(a).sin_port = htons(static_cast<uint16_t>(port));
        }
    }
    return addresses;
}

}  // namespace

bool lookUp(const std::string& host, OpenContext& context, const Deadline& deadline,
            std::vector<sockaddr_storage>* addresses, FailureKind* failure) {
    if (const auto it = context.lookedUp.find(host); it != context.lookedUp.end()) {
        *addresses = it->second;
        return true;
    }
    Resolved resolved = resolveHost(host, 0, deadline, context.nameServer);
    if (resolved.failure) {
        *failure = *resolved.failure;
        return false;
    }
    *addresses = resolved.addresses;
    // Successful lookups alone are kept, so a host that failed is looked up again by the next
    // request.
    context.lookedUp.emplace(host, std::move(resolved.addresses));
    return true;
}

namespace {

// Port 0 becomes the scheme's default, so an address that leaves the port out and one that spells
// out the default share idle connections.
PoolKey poolKey(const Url& url) {
    return {url.scheme, url.host, url.port != 0 ? url.port : defaultPort(url.scheme)};
}

// A new connection to `url`'s host and port, TLS for https. Null on failure.
std::unique_ptr<ByteStream> connect(const Url& url, OpenContext& context, const Deadline& deadline,
                                    FailureKind* failure) {
    std::vector<sockaddr_storage> addresses;
    if (!lookUp(url.host, context, deadline, &addresses, failure)) {
        return nullptr;
    }
    const bool secure = url.scheme == "https";
    const int port = url.port != 0 ? url.port : defaultPort(url.scheme);
    TcpConnection tcp = connectTcp(withPort(addresses, port), deadline, failure);
    if (!tcp.valid()) {
        return nullptr;
    }
    if (secure) {
        return startTls(std::move(tcp), url.host, context.trust, deadline, failure);
    }
    return std::make_unique<TcpConnection>(std::move(tcp));
}

// One request to `url`, without following a redirect. Null when nothing
// answered; otherwise `answered` says whether the answer was the stream (else
// a redirect, or an error that `failure` names).
std::unique_ptr<HttpStation> request(const Url& url, OpenContext& context, const Deadline& deadline,
                                     Expect expect, bool* answered, FailureKind* failure) {
    *answered = false;
    HttpTarget target;
    // A colon in the host means an IPv6 literal, which needs brackets to keep it apart from a
    // port: "::1" becomes "[::1]".
    target.host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    target.port = poolKey(url).port;
    target.path = url.path;
    target.secure = url.scheme == "https";
    target.keepAlive = context.pool != nullptr;
    if (context.pool != nullptr) {
        if (auto idle = context.pool->take(poolKey(url))) {
            auto station = std::make_unique<HttpStation>(std::move(idle), context.abort);
            *answered = station->start(target, deadline, failure, expect);
            // Closed while idle: the request failed before any byte of an
            // answer came, so it is asked again, once, on a connection of its own.
            const bool closedWhileIdle = !*answered && *failure == FailureKind::Dropped &&
                                         station->received() == 0 && !deadline.aborted();
            // Every other outcome is returned as it is, a redirect or an HTTP error included,
            // since `answered` is false for those too. The aborted() test keeps an abort from
            // being taken for a closed connection and starting a second request.
            if (!closedWhileIdle) {
                return station;
            }
        }
    }
    std::unique_ptr<ByteStream> stream = connect(url, context, deadline, failure);
    if (!stream) {
        return nullptr;
    }
    auto station = std::make_unique<HttpStation>(std::move(stream), context.abort);
    *answered = station->start(target, deadline, failure, expect);
    // Returned even when `answered` is false, because the caller still has to look at redirect().
    return station;
}

}  // namespace

void recycle(Opened& opened, OpenContext& context) {
    if (context.pool == nullptr || !opened.station) {
        return;
    }
    if (auto connection = opened.station->release()) {
        // The key comes from the address after redirects, which is where this connection leads.
        context.pool->give(poolKey(opened.url), std::move(connection));
    }
}

Opened openHttp(const Url& first, OpenContext& context, const Deadline& deadline, Expect expect,
                FailureKind* failure) {
    Url url = first;
    if (context.permanent != nullptr) {
        // If the resolved address does not parse, the one asked for is used.
        if (const auto moved = parseUrl(context.permanent->resolve(toString(first)))) {
            url = *moved;
        }
    }
    // The trail starts at the resolved address, so steps taken by resolve() do not count towards
    // the redirect limit.
    RedirectTrail trail(toString(url));
    for (;;) {
        // Tested on every round, as a redirect can lead to another scheme.
        if (url.scheme != "http" && url.scheme != "https") {
            *failure = FailureKind::UnknownAddress;
            return {};
        }
        bool answered = false;
        auto station = request(url, context, deadline, expect, &answered, failure);
        if (answered) {
            return {std::move(station), url};
        }
        if (!station || !station->redirect()) {
            return {};
        }
        // Copied out before the station is let go, since the location is needed below.
        const Redirect redirect = *station->redirect();
        station.reset();
        const auto next = resolveUrl(url, redirect.location);
        if (!next) {
            *failure = FailureKind::NotAStream;
            return {};
        }
        const std::string to = toString(*next);
        switch (trail.follow(to)) {
            case RedirectTrail::Step::Loop:
                *failure = FailureKind::RedirectLoop;
                return {};
            case RedirectTrail::Step::TooMany:
                *failure = FailureKind::TooManyRedirects;
                return {};
            case RedirectTrail::Step::Follow:
                break;
        }
        // Remembered only after the trail allowed the step, and hop by hop: a temporary A to B
        // followed by a permanent B to C stores just B to C.
        if (redirect.permanent && context.permanent != nullptr) {
            context.permanent->remember(toString(url), to);
        }
        url = *next;
    }
}

}  // namespace engine
