#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// An absolute address as the engine reaches it: a station's own address, a
// redirect's target, a playlist's entry.
struct Url {
    std::string scheme;  // lowered: "http", "https", "mms", "mmsh", "mmst"
    std::string host;    // a name, or an address literal (IPv6 without brackets), lowered
    int port = 0;        // 0 when the address gives none
    std::string path;    // with its leading '/', query included, fragment dropped
    // From "user:password@" before the host, percent-decoded; empty when none.
    // Sent to this host alone, and never written into a log.
    std::string user;
    std::string password;
};

// The part of an address between "//" and the path, as a station's address and
// a proxy setting both write it: "[user[:password]@]host[:port]".
struct Authority {
    std::string host;  // a name, or an IPv6 literal without its brackets; lowered
    int port = 0;      // 0 when none is given, or an empty one ("host:")
    std::string user;  // percent-decoded
    std::string password;
    // False when the login has a '%' without two hex digits after it (kept as it is).
    bool loginWhole = true;
};

// The last '@' ends the login, so a password may hold an '@'; the first ':' in
// the login ends the user. The host is a name of letters, digits, '-', '.' and
// '_', or an IPv6 address in brackets; the port 1 to 65535, or empty. Empty for
// anything else: a space or a control in the host, no host, a bad port.
std::optional<Authority> parseAuthority(std::string_view text);

// Digits alone, 1 to 65535; empty for anything else.
std::optional<int> parsePort(std::string_view digits);

// "scheme://host[:port][/path]" with a scheme of letters, digits, '+', '-', '.';
// empty for anything else (no host, a bad port, spaces or controls in the host).
// User information ("user:password@") is kept apart from the host.
std::optional<Url> parseUrl(std::string_view text);

// `reference` resolved against `base` as a browser does (RFC 3986, section 5.2):
// absolute ("https://h/p"), scheme-relative ("//h/p"), absolute path ("/p"),
// relative path ("p", "../p"), query only ("?q"). Surrounding white space is
// ignored. Empty when the result is not an absolute address.
std::optional<Url> resolveUrl(const Url& base, std::string_view reference);

// The port the scheme implies when the address gives none (http 80, https 443,
// mms and mmsh 80, mmst 1755); 0 for an unknown scheme.
int defaultPort(const std::string& scheme);

// The address written out again: "scheme://host[:port]path" (IPv6 in brackets,
// the port only when one was given), without its user information.
std::string toString(const Url& url);

// As toString, with the user information too (percent-encoded), for handing
// the address on; never for a log.
std::string toStringWithCredentials(const Url& url);

// As toString, with the user's name and "***" for the password: "user:***@",
// for logs and whatever the listener is shown.
std::string loggable(const Url& url);

// The whole address as `loggable` shows it; text that is not an address is
// returned with anything between "://" and an "@" before the path hidden.
std::string loggableAddress(const std::string& address);

}  // namespace engine
