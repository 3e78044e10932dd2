#include "engine/station/station_opener.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/connector/resolver.h"
#include "engine/connector/tcp_connection.h"

namespace engine {
namespace {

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
    context.lookedUp.emplace(host, std::move(resolved.addresses));
    return true;
}

namespace {

// One request to `url`, without following a redirect. Null when nothing
// answered; otherwise `answered` says whether the answer was the stream (else
// a redirect, or an error that `failure` names).
std::unique_ptr<HttpStation> request(const Url& url, OpenContext& context, const Deadline& deadline,
                                     Expect expect, bool* answered, FailureKind* failure) {
    *answered = false;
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
    std::unique_ptr<ByteStream> stream;
    if (secure) {
        stream = startTls(std::move(tcp), url.host, context.trust, deadline, failure);
        if (!stream) {
            return nullptr;
        }
    } else {
        stream = std::make_unique<TcpConnection>(std::move(tcp));
    }
    auto station = std::make_unique<HttpStation>(std::move(stream), context.abort);
    HttpTarget target;
    target.host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    target.port = port;
    target.path = url.path;
    target.secure = secure;
    *answered = station->start(target, deadline, failure, expect);
    return station;
}

}  // namespace

Opened openHttp(const Url& first, OpenContext& context, const Deadline& deadline, Expect expect,
                FailureKind* failure) {
    Url url = first;
    if (context.permanent != nullptr) {
        if (const auto moved = parseUrl(context.permanent->resolve(toString(first)))) {
            url = *moved;
        }
    }
    RedirectTrail trail(toString(url));
    for (;;) {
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
        if (redirect.permanent && context.permanent != nullptr) {
            context.permanent->remember(toString(url), to);
        }
        url = *next;
    }
}

}  // namespace engine
