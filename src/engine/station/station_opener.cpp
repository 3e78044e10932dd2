/*
 * Turns an address into an open HTTP answer, going direct or through a proxy, adding TLS and
 * following redirects. openHttp() drives the loop: each hop passes the budget in askFor(), then
 * request() tries an idle pooled connection and otherwise has reach() make a new one. Names go
 * through lookUp(), whose results the attempt shares in OpenContext, along with the pool, the
 * budget and the last route noted. Failures come back as an empty result with the reason in
 * `failure`. A caller that has read a body whole hands its connection back with recycle().
 */
#include "engine/station/station_opener.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/connector/basic_auth.h"
#include "engine/connector/resolver.h"
#include "engine/connector/tcp_connection.h"
#include "engine/station/proxy_tunnel.h"

namespace engine {
namespace {

// Works on a copy, so the addresses kept in `lookedUp` stay at port 0 and one lookup serves a host
// on several ports.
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
    // A failed lookup is not kept: the next request to this host asks the resolver again.
    if (resolved.failure) {
        *failure = *resolved.failure;
        return false;
    }
    *addresses = resolved.addresses;
    // Past the bound a host is looked up again when asked for: a walk through
    // many hosts holds no more than a few of them.
    if (context.lookedUp.size() < kMostHostsKept) {
        // The caller's copy was made above, so the list itself can be moved into the map.
        context.lookedUp.emplace(host, std::move(resolved.addresses));
    }
    return true;
}

namespace {

void note(OpenContext& context, const std::string& line) {
    if (context.note) {
        context.note(line);
    }
}

std::string authority(const std::string& host, int port) {
    // A colon in the host marks an IPv6 literal, which needs brackets to keep its own colons apart
    // from the one before the port.
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

const char* kindName(ProxyServer::Kind kind) {
    switch (kind) {
        case ProxyServer::Kind::Http:
            return "HTTP proxy";
        case ProxyServer::Kind::Socks5:
            return "SOCKS5 proxy";
        case ProxyServer::Kind::Socks5h:
            return "SOCKS5 proxy (names looked up by it)";
    }
    return "proxy";
}

// The way a connection goes, noted when it differs from the last one noted.
void noteRoute(OpenContext& context, const ProxyRoute& route) {
    std::string line = route.proxy ? std::string("through ") + kindName(route.proxy->kind) + " " +
                                         authority(route.proxy->host, route.proxy->port)
                                   : std::string("direct");
    line += " (" + route.why + ")";
    // The whole line is compared, reason included, so the same proxy chosen for another reason is
    // noted again.
    if (line != context.lastRoute) {
        context.lastRoute = line;
        note(context, line);
    }
}

TcpConnection connectDirect(const std::string& host, int port, OpenContext& context,
                            const Deadline& deadline, FailureKind* failure) {
    std::vector<sockaddr_storage> addresses;
    // `host` is the station's on a direct route and the proxy's own when connectThrough() calls,
    // so a proxy's name is looked up here and kept like a station's.
    if (!lookUp(host, context, deadline, &addresses, failure)) {
        return {};
    }
    // Each address tried, and how it went, goes to the log.
    return connectTcp(withPort(addresses, port), deadline, failure,
                      context.note ? ConnectLog(context.note) : ConnectLog());
}

// The station's host as a SOCKS5 proxy is handed it: the name itself, or with
// local names the address it was looked up as here (IPv4 when there is one:
// a proxy need not speak IPv6).
bool socksTarget(const std::string& host, const ProxyServer& proxy, OpenContext& context,
                 const Deadline& deadline, std::string* target, FailureKind* failure) {
    if (proxy.kind == ProxyServer::Kind::Socks5h) {
        *target = host;
        return true;
    }
    std::vector<sockaddr_storage> addresses;
    if (!lookUp(host, context, deadline, &addresses, failure) || addresses.empty()) {
        return false;
    }
    // Stays the first address when the list has no IPv4 one, so a host with IPv6 alone can still
    // be handed over.
    const sockaddr_storage* chosen = &addresses.front();
    for (const sockaddr_storage& a : addresses) {
        if (a.ss_family == AF_INET) {
            chosen = &a;
            break;
        }
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (chosen->ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(chosen)->sin6_addr, text,
                  sizeof text);
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(chosen)->sin_addr, text,
                  sizeof text);
    }
    *target = text;
    return true;
}

// A connection to the station through `proxy`, the tunnel opened when the
// station is not plain http through an HTTP proxy.
TcpConnection connectThrough(const ProxyServer& proxy, const std::string& scheme,
                             const std::string& host, int port, OpenContext& context,
                             const Deadline& deadline, FailureKind* failure) {
    std::string target;
    const bool socks = proxy.kind != ProxyServer::Kind::Http;
    // The station's name is settled before the proxy is contacted, so a failed lookup of it keeps
    // its own reason and is not reported as ProxyUnreachable.
    if (socks && !socksTarget(host, proxy, context, deadline, &target, failure)) {
        return {};
    }
    TcpConnection tcp = connectDirect(proxy.host, proxy.port, context, deadline, failure);
    if (!tcp.valid()) {
        // Noted before `failure` is overwritten below: the log keeps the precise cause, while the
        // caller learns only that the proxy was out of reach. A failed lookup of the proxy's name
        // ends here too. After an abort the original failure stands, since the proxy is not to
        // blame.
        note(context, "the proxy " + authority(proxy.host, proxy.port) + " cannot be reached (" +
                          failureName(*failure) + ")");
        if (!deadline.aborted()) {
            *failure = FailureKind::ProxyUnreachable;
        }
        return {};
    }
    std::string log;
    bool open = false;
    if (socks) {
        open = openSocksTunnel(tcp, proxy, target, port, deadline, failure, &log);
    } else if (scheme == "http") {
        // Plain http needs no tunnel: the request itself names the station.
        return tcp;
    } else {
        open = openHttpTunnel(tcp, proxy, host, port, deadline, failure, &log);
    }
    if (!open || context.lastRoute.empty()) {
        note(context, log);
    }
    // The connection is handed over only once the tunnel is open; otherwise an empty one goes
    // back, which reach() turns into null.
    return open ? std::move(tcp) : TcpConnection();
}

}  // namespace

std::unique_ptr<ByteStream> reach(const ProxyRoute& route, const std::string& scheme,
                                  const std::string& host, int port, OpenContext& context,
                                  const Deadline& deadline, FailureKind* failure) {
    noteRoute(context, route);
    // Without this stop, an unreadable route that holds no proxy would fall through to
    // connectDirect() and go around the configured setup.
    if (route.unreadable) {
        *failure = FailureKind::ProxyUnreachable;
        return nullptr;
    }
    TcpConnection tcp =
        route.proxy ? connectThrough(*route.proxy, scheme, host, port, context, deadline, failure)
                    : connectDirect(host, port, context, deadline, failure);
    if (!tcp.valid()) {
        return nullptr;
    }
    if (scheme == "https") {
        // Through a proxy, the handshake runs inside the tunnel. It is given the station's host,
        // not the proxy's, as that is the name the certificate has to match.
        auto tls = startTls(std::move(tcp), host, context.trust, deadline, failure);
        if (!tls && *failure == FailureKind::NoTrustStore) {
            note(context,
                 "the system trusts no certificate authority (its trust store is empty or "
                 "missing): no https station can be verified");
        }
        return tls;
    }
    return std::make_unique<TcpConnection>(std::move(tcp));
}

namespace {

// Port 0 stands for the scheme's default, so http without a port and http with 80 written out
// share one key. The scheme is part of the key: a TLS connection must not serve a plain request to
// the same host and port.
PoolKey poolKey(const Url& url) {
    return {url.scheme, url.host, url.port != 0 ? url.port : defaultPort(url.scheme)};
}

// One request to `url`, without following a redirect. Null when nothing
// answered; otherwise `answered` says whether the answer was the stream (else
// a redirect, or an error that `failure` names).
std::unique_ptr<HttpStation> request(const Url& url, OpenContext& context, const Deadline& deadline,
                                     Expect expect, bool* answered, FailureKind* failure) {
    *answered = false;
    HttpTarget target;
    target.host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    target.port = poolKey(url).port;
    target.path = url.path;
    target.secure = url.scheme == "https";
    // Asking the server to keep the connection makes sense only when there is a pool to give it
    // back to.
    target.keepAlive = context.pool != nullptr;
    target.range = context.range;
    if (!url.user.empty() || !url.password.empty()) {
        target.authorization = basicAuthorization(url.user, url.password);
    }
    // Plain http through an HTTP proxy, on a new connection or a kept one.
    const ProxyRoute route = chooseProxy(context.proxy, url.scheme, url.host);
    // An https request travels inside the tunnel, where the proxy does not read it, so neither the
    // absolute form nor the proxy's login belongs in it.
    if (route.proxy && route.proxy->kind == ProxyServer::Kind::Http && url.scheme == "http") {
        target.absoluteForm = true;
        if (!route.proxy->user.empty() || !route.proxy->password.empty()) {
            target.proxyAuthorization =
                basicAuthorization(route.proxy->user, route.proxy->password);
        }
    }
    if (context.pool != nullptr) {
        if (auto idle = context.pool->take(poolKey(url))) {
            auto station = std::make_unique<HttpStation>(std::move(idle), context.abort);
            *answered = station->start(target, deadline, failure, expect);
            // Closed while idle: the request failed before any byte of an
            // answer came, so it is asked again, once, on a connection of its own.
            const bool closedWhileIdle = !*answered && *failure == FailureKind::Dropped &&
                                         station->received() == 0 && !deadline.aborted();
            // Any other outcome is final, be it a stream, a redirect or an error. The second try
            // below is not charged to the budget, as openHttp() called askFor() once for both.
            if (!closedWhileIdle) {
                return station;
            }
        }
    }
    std::unique_ptr<ByteStream> stream =
        reach(route, url.scheme, url.host, target.port, context, deadline, failure);
    if (!stream) {
        return nullptr;
    }
    auto station = std::make_unique<HttpStation>(std::move(stream), context.abort);
    *answered = station->start(target, deadline, failure, expect);
    // Returned even when not answered: openHttp() reads the redirect from it.
    return station;
}

}  // namespace

Ask askFor(const Url& address, OpenContext& context) {
    // Without a budget nothing is counted and repeats are allowed, as a live stream needs when it
    // asks for its playlist again and again.
    if (!context.budget) {
        return Ask::Go;
    }
    RequestBudget& budget = *context.budget;
    Url key = address;
    key.port = poolKey(address).port;
    // Repeats are looked for before the budget is, so an address asked for earlier gives Repeated
    // even when nothing is left. The key includes the login: the same address with another login
    // counts as a new one.
    const auto [at, isNew] = budget.asked.insert(toStringWithCredentials(key));
    if (!isNew) {
        return Ask::Repeated;
    }
    if (budget.left <= 0) {
        // Taken out again because no request went out for it. With 32 requests to start with, the
        // 33rd new address ends here, and asking for it again gives Spent, not Repeated.
        budget.asked.erase(at);
        budget.spent = true;
        return Ask::Spent;
    }
    --budget.left;
    return Ask::Go;
}

void keepCredentials(const Url& from, Url* to) {
    // Ports are compared with defaults filled in. A redirect from http to https on the same host,
    // neither naming a port, compares 80 with 443 and so does not carry the login. A login that
    // the new address brings itself is left as it is.
    const bool samePlace = to->host == from.host && poolKey(*to).port == poolKey(from).port;
    if (to->user.empty() && to->password.empty() && samePlace) {
        to->user = from.user;
        to->password = from.password;
    }
}

void recycle(Opened& opened, OpenContext& context) {
    if (context.pool == nullptr || !opened.station) {
        return;
    }
    if (auto connection = opened.station->release()) {
        // Filed under the address that answered after redirects, since that is where the
        // connection leads.
        context.pool->give(poolKey(opened.url), std::move(connection));
    }
}

namespace {

// Addresses the walk reaches in forms of its own, not by a request here.
bool isMms(const std::string& scheme) {
    return scheme == "mms" || scheme == "mmsh" || scheme == "mmst";
}

}  // namespace

Opened openHttp(const Url& first, OpenContext& context, const Deadline& deadline, Expect expect,
                FailureKind* failure) {
    Url url = first;
    if (context.permanent != nullptr) {
        // Starts from where an earlier permanent redirect led, which saves the hop; a result that
        // does not parse leaves the address as given.
        if (const auto moved =
                parseUrl(context.permanent->resolve(toStringWithCredentials(first)))) {
            url = *moved;
        }
    }
    RedirectTrail trail(toString(url));
    for (;;) {
        // Comes before askFor(), so handing this address back costs nothing here: StationWalk
        // passes it to playAddress(), where each form is budgeted by its own request.
        if (isMms(url.scheme)) {
            *failure = FailureKind::UnknownAddress;
            Opened opened;
            opened.url = url;
            opened.elsewhere = toStringWithCredentials(url);
            return opened;
        }
        if (url.scheme != "http" && url.scheme != "https") {
            *failure = FailureKind::UnknownAddress;
            return {};
        }
        // Inside the loop, so every hop is charged: an address with two redirects uses three
        // requests.
        if (const Ask ask = askFor(url, context); ask != Ask::Go) {
            *failure = FailureKind::NotAStream;
            Opened opened;
            opened.url = url;
            opened.refused = ask;
            return opened;
        }
        bool answered = false;
        auto station = request(url, context, deadline, expect, &answered, failure);
        if (answered) {
            Opened opened;
            opened.station = std::move(station);
            opened.url = url;
            return opened;
        }
        // With no redirect to follow, this is the end, and `failure` keeps the reason request()
        // left in it.
        if (!station || !station->redirect()) {
            return {};
        }
        // Copied out because the station is dropped before the next hop. Its connection is not
        // given to the pool.
        const Redirect redirect = *station->redirect();
        station.reset();
        // A relative location is resolved against the hop that sent it, not against the first
        // address.
        auto next = resolveUrl(url, redirect.location);
        if (!next) {
            *failure = FailureKind::NotAStream;
            return {};
        }
        // Done hop by hop: a login lost on the way through another host does not come back if a
        // later redirect returns to the first one.
        keepCredentials(url, &*next);
        const std::string to = toString(*next);
        // Checked before the next round's askFor(), so a loop is reported as RedirectLoop and not
        // as a repeated address.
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
        // Reached only for a step the trail accepted, so one that closes a loop is not remembered.
        // Each permanent hop is stored by itself; a temporary one between two others is left out.
        if (redirect.permanent && context.permanent != nullptr) {
            context.permanent->remember(toStringWithCredentials(url),
                                        toStringWithCredentials(*next));
        }
        url = *next;
    }
}

}  // namespace engine
