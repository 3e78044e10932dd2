/*
 * Turns a station URL into a host, a path and an ordered list of transports to try, and builds the
 * URL for the TCP form. parseStationAddress cuts the text at "://" and at the next '/', lets
 * splitAuthority take the middle apart, then picks the forms by the lowercased scheme. A port of 0
 * from splitAuthority means none was given, so each form falls back to its own default.
 */
#include "engine/connector/station_address.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

// Tried one after the other, the two "mms" forms take at most 3500 + 1500 = 5000 ms, as long as a
// sole form.
constexpr int kHttpOpenTimeoutMs = 3500;
constexpr int kTcpOpenTimeoutMs = 1500;
// A form tried alone has the whole opening deadline: redirects and TLS take
// their share of it.
constexpr int kSoleOpenTimeoutMs = 5000;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "host", "host:port", "[v6]" or "[v6]:port"; false when the port is not a number
// from 1 to 65535.
bool splitAuthority(const std::string& authority, std::string* host, int* port) {
    std::string rest;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) {
            return false;
        }
        *host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        // An IPv6 literal needs its brackets: "fe80::1" splits at its first colon, and the second
        // one then fails the digit test.
        const size_t colon = authority.find(':');
        *host = authority.substr(0, colon);
        rest = colon == std::string::npos ? "" : authority.substr(colon);
    }
    if (rest.empty()) {
        *port = 0;
        return !host->empty();
    }
    // A colon and at most five digits: the value stays within 99999, so it cannot overflow before
    // the range check.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) {
        return false;
    }
    int value = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) {
            return false;
        }
        value = value * 10 + (rest[i] - '0');
    }
    *port = value;
    return !host->empty() && value >= 1 && value <= 65535;
}

}  // namespace

std::optional<StationAddress> parseStationAddress(const std::string& url) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos) {
        return std::nullopt;
    }
    const std::string scheme = lower(url.substr(0, sep));
    const std::string rest = url.substr(sep + 3);
    const size_t slash = rest.find('/');
    StationAddress a;
    int port = 0;
    if (!splitAuthority(rest.substr(0, slash), &a.host, &port)) {
        return std::nullopt;
    }
    a.path = slash == std::string::npos ? "/" : rest.substr(slash);
    const int http = port != 0 ? port : 80;
    const int tcp = port != 0 ? port : 1755;
    if (scheme == "mms") {
        a.forms = {{Transport::Http, http, kHttpOpenTimeoutMs},
                   {Transport::MmsTcp, tcp, kTcpOpenTimeoutMs}};
    } else if (scheme == "mmsh" || scheme == "http") {
        a.forms = {{Transport::Http, http, kSoleOpenTimeoutMs}};
    } else if (scheme == "https") {
        a.forms = {{Transport::Http, port != 0 ? port : 443, kSoleOpenTimeoutMs, true}};
    } else if (scheme == "mmst") {
        a.forms = {{Transport::MmsTcp, tcp, kSoleOpenTimeoutMs}};
    } else {
        return std::nullopt;
    }
    return a;
}

std::string mmsTcpUrl(const std::string& numericHost, int port, const std::string& path) {
    const bool v6 = numericHost.find(':') != std::string::npos;
    return "mmst://" + (v6 ? "[" + numericHost + "]" : numericHost) + ":" + std::to_string(port) +
           path;
}

}  // namespace engine
