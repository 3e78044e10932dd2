/*
 * Turns a station's address into the transports to try: parseUrl splits the text, the scheme picks
 * the forms and their order, and text that does not parse or has another scheme gives nothing.
 */
#include "engine/connector/station_address.h"

#include "engine/connector/url.h"

namespace engine {
namespace {

// An `mms` address gets both forms, and these two add up to the 5000 ms that a sole form has.
constexpr int kHttpOpenTimeoutMs = 3500;
constexpr int kTcpOpenTimeoutMs = 1500;
// A form tried alone has the whole opening deadline: redirects and TLS take
// their share of it.
constexpr int kSoleOpenTimeoutMs = 5000;

}  // namespace

std::optional<StationAddress> parseStationAddress(const std::string& text) {
    const auto url = parseUrl(text);
    if (!url) {
        return std::nullopt;
    }
    const std::string& scheme = url->scheme;
    const int port = url->port;
    StationAddress a;
    a.host = url->host;
    a.path = url->path;
    a.user = url->user;
    a.password = url->password;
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
