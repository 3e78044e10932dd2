#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class Transport {
    Http,    // an HTTP request: answered with MMS framing or with plain audio
    MmsTcp,  // MMS's own protocol over TCP
};

// One way to reach the station, with how long opening it may take.
struct StationForm {
    Transport transport;
    int port;
    int openTimeoutMs;
    bool secure = false;  // HTTP over TLS
};

struct StationAddress {
    std::string host;                // a name, or an address literal (IPv6 without brackets)
    std::string path;                // with its leading '/', query included
    std::vector<StationForm> forms;  // in the order they are tried
    std::string user;                // from "user:password@", percent-decoded
    std::string password;
};

// "mms" names no transport: a station may answer over HTTP (port 80 unless given)
// or over MMS's TCP protocol (port 1755 unless given). HTTP comes first: one
// request there reaches both an MMS server and a plain audio server, and a port
// that is closed says so at once; the TCP form follows with a short timeout,
// since a port that speaks only HTTP may never answer it. "mmsh" and "http" are
// HTTP alone, "https" HTTP over TLS (port 443 unless given), "mmst" TCP alone.
// Empty for anything else.
std::optional<StationAddress> parseStationAddress(const std::string& url);

// The address FFmpeg opens for the TCP form, at an address already looked up.
std::string mmsTcpUrl(const std::string& numericHost, int port, const std::string& path);

}  // namespace engine
