#pragma once

#include <string>

#include "engine/connector/proxy_choice.h"
#include "engine/connector/tls_stream.h"

namespace engine {

// How a station is reached and read, for its address and everything it leads to
// (redirects, playlists' entries, HLS playlists, keys and segments).
struct WalkSettings {
    int openDeadlineMs = 5000;  // name lookup, connecting and the answer, for each address
    // No byte at all for this long with the connection open: it is given up and
    // the station reached again (an HLS segment: it failed). A shorter silence of
    // the link is waited out on the same connection, which goes on where it was.
    int linkSilenceMs = 10000;
    std::string nameServer;  // "ip:port" instead of the system's; empty: the system's
    TlsTrust trust;          // whom TLS trusts besides the system's authorities
    ProxySetup proxy;        // how connections go out: read afresh for each Listen
};

}  // namespace engine
