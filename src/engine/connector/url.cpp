/*
 * Turns station addresses, redirect targets and playlist entries into checked Url values, and
 * writes them back out. Parsing cuts off the fragment first, then splits scheme, authority and
 * path, and gives up with an empty result at the first part that breaks a rule. Relative
 * references are merged with a base Url and go through the same dot-segment removal as whole
 * addresses. The login is held decoded and apart from the host, so each writer decides whether to
 * leave it out, encode it or mask the password. Nothing is shared between calls.
 */
#include "engine/connector/url.h"

#include "engine/connector/ascii_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

namespace engine {
namespace {

// The length of the "scheme:" prefix without its colon, or 0 when `s` has none.
size_t schemeLength(std::string_view s) {
    if (s.empty() || !isLetter(s[0])) {
        return 0;
    }
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ':') {
            return i;
        }
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// A name: letters, digits, '-', '.' and '_' (IPv4 addresses among them). Any
// other byte would end the authority, break the request line or the Host field,
// or name nothing the resolver looks up.
bool validName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_';
    });
}

// Inside the brackets: hex digits, colons and a trailing dotted IPv4 part that
// inet_pton reads as an IPv6 address (no zone). The bytes are checked first:
// inet_pton stops at a NUL, which the brackets may hold.
bool validV6(std::string_view host) {
    // 45 characters is the longest text an IPv6 address can take, with a dotted IPv4 tail.
    if (host.empty() || host.size() > 45 || !std::all_of(host.begin(), host.end(), [](char c) {
            return hexDigit(c) >= 0 || c == ':' || c == '.';
        })) {
        return false;
    }
    in6_addr address;
    // inet_pton needs a terminated string, which a view does not promise, hence the copy.
    return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

// Everything outside the unreserved characters becomes %XX, so '@', ':' or '/' in a login cannot
// be read as a delimiter when the address is parsed again: "p@s:1" becomes "p%40s%3A1".
std::string percentEncoded(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // Where char is signed, a byte above 0x7F would be negative and index outside kHex; the
        // cast keeps both halves within 0 to 15.
        const auto b = static_cast<unsigned char>(c);
        if (isLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// Fills the authority fields of `url`, and leaves it untouched when the text is refused.
bool readAuthority(std::string_view text, Url* url) {
    // A stray '%' in a station's login is kept as it is: the station may expect it.
    auto authority = parseAuthority(text);
    if (!authority) {
        return false;
    }
    url->host = std::move(authority->host);
    url->port = authority->port;
    url->user = std::move(authority->user);
    url->password = std::move(authority->password);
    return true;
}

// Removes the "." and ".." segments of an absolute path, as RFC 3986 (5.2.4)
// does; ".." never climbs above the root.
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // The slash that opened the removed segment goes with it. For "/a/b/../c", `out` holds
            // "/a/b" and `in` becomes "/c"; `out` shrinks to "/a" and ends as "/a/c".
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 to pass the segment's own leading '/'. At least one character
            // moves to `out` each time, so the loop ends.
            const size_t next = in.find('/', 1);
            const std::string_view segment = in.substr(0, next);
            out += segment;
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

// "path?query" with the dot segments of the path removed, and "/" for an empty path.
std::string normalPath(std::string_view path, std::string_view query) {
    std::string out = removeDotSegments(path);
    // A relative result, or none at all, still gets its leading '/', which the path in a Url must
    // have.
    if (out.empty() || out[0] != '/') {
        out.insert(out.begin(), '/');
    }
    out += query;
    return out;
}

std::string_view withoutFragment(std::string_view s) {
    return s.substr(0, s.find('#'));
}

}  // namespace

std::optional<int> parsePort(std::string_view digits) {
    // Leading zeros are allowed ("0080" is 80); the value is bounded as it is read.
    if (digits.empty()) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        // `value` is at most 65535 before this step, so the product stays below 655360 and cannot
        // overflow an int, however many digits follow.
        value = value * 10 + (c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<Authority> parseAuthority(std::string_view text) {
    Authority a;
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view login = text.substr(0, at);
        const size_t colon = login.find(':');
        a.loginWhole = percentDecode(login.substr(0, colon), &a.user);
        if (colon != std::string_view::npos) {
            // The decoding stands before the && so that the password is filled in even when the
            // user already had a stray '%'.
            a.loginWhole = percentDecode(login.substr(colon + 1), &a.password) && a.loginWhole;
        }
        text.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!validV6(host)) {
            return std::nullopt;
        }
    } else {
        // An IPv6 address without brackets fails here: "::1" gives an empty host, and "fe80::1"
        // leaves ":1" as its port.
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (!validName(host)) {
            return std::nullopt;
        }
    }
    if (!rest.empty()) {
        // Only a port may follow the closing bracket: "[::1]80" is refused.
        if (rest[0] != ':') {
            return std::nullopt;
        }
        // A lone ':' leaves the port at 0, the same as none given.
        if (rest.size() > 1) {
            const auto port = parsePort(rest.substr(1));
            if (!port) {
                return std::nullopt;
            }
            a.port = *port;
        }
    }
    a.host = lowered(host);
    return a;
}

std::optional<Url> parseUrl(std::string_view text) {
    text = withoutFragment(text);
    const size_t colon = schemeLength(text);
    if (colon == 0 || text.substr(colon, 3) != "://") {
        return std::nullopt;
    }
    Url url;
    url.scheme = lowered(text.substr(0, colon));
    const std::string_view rest = text.substr(colon + 3);
    // The authority is cut off before any '@' is looked for, so one in the path or query is never
    // taken for the end of a login.
    const size_t end = rest.find_first_of("/?");
    if (!readAuthority(rest.substr(0, end), &url)) {
        return std::nullopt;
    }
    const std::string_view tail = end == std::string_view::npos ? "" : rest.substr(end);
    const size_t query = tail.find('?');
    url.path = normalPath(tail.substr(0, query),
                          query == std::string_view::npos ? "" : tail.substr(query));
    return url;
}

std::optional<Url> resolveUrl(const Url& base, std::string_view reference) {
    reference = withoutFragment(trimmed(reference));
    // A reference with its own scheme owes nothing to the base. One such as "mailto:x" lacks "://"
    // and comes back empty.
    if (schemeLength(reference) != 0) {
        return parseUrl(reference);
    }
    if (reference.starts_with("//")) {
        return parseUrl(base.scheme + ":" + std::string(reference));
    }
    if (base.scheme.empty() || base.host.empty()) {
        return std::nullopt;
    }
    // The copy carries the base's scheme, host, port and login into the result; from here on only
    // the path changes.
    Url url = base;
    if (url.path.empty()) {
        url.path = "/";
    }
    // The base's query is set aside first, since a '/' inside it would otherwise pass for the end
    // of a folder in the merge below.
    const size_t baseQuery = url.path.find('?');
    const std::string_view basePath = std::string_view(url.path).substr(0, baseQuery);
    // An empty reference keeps the base's query, while "?q" replaces it.
    if (reference.empty()) {
        return url;
    }
    const size_t query = reference.find('?');
    const std::string_view refPath = reference.substr(0, query);
    const std::string_view refQuery =
        query == std::string_view::npos ? std::string_view() : reference.substr(query);
    if (refPath.empty()) {
        // `basePath` looks into `url.path`, so the new text is built in full before it is
        // assigned.
        url.path = std::string(basePath) + std::string(refQuery);
    } else if (refPath[0] == '/') {
        url.path = normalPath(refPath, refQuery);
    } else {
        // The base's last segment gives way to the reference: "/a/b.m3u" with "../c" merges to
        // "/a/../c" and comes out as "/c".
        const std::string merged =
            std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(refPath);
        url.path = normalPath(merged, refQuery);
    }
    return url;
}

// The comparison is case-sensitive and relies on the scheme being lowered, as parseUrl leaves it.
int defaultPort(const std::string& scheme) {
    if (scheme == "http" || scheme == "mms" || scheme == "mmsh") {
        return 80;
    }
    if (scheme == "https") {
        return 443;
    }
    if (scheme == "mmst") {
        return 1755;
    }
    return 0;
}

namespace {

// `userInfo` goes in as it stands, so the caller encodes it and adds the closing '@'.
std::string written(const Url& url, std::string_view userInfo) {
    std::string out = url.scheme + "://";
    out += userInfo;
    // A colon in the host can only mean an IPv6 literal, as names may not hold one; without
    // brackets its colons would run into the port.
    if (url.host.find(':') != std::string::npos) {
        out += "[" + url.host + "]";
    } else {
        out += url.host;
    }
    if (url.port != 0) {
        out += ":" + std::to_string(url.port);
    }
    out += url.path;
    return out;
}

}  // namespace

std::string toString(const Url& url) {
    return written(url, "");
}

std::string toStringWithCredentials(const Url& url) {
    if (url.user.empty() && url.password.empty()) {
        return toString(url);
    }
    return written(url, percentEncoded(url.user) + ":" + percentEncoded(url.password) + "@");
}

std::string loggable(const Url& url) {
    if (url.user.empty() && url.password.empty()) {
        return toString(url);
    }
    // The mask appears even when the password is empty, so the text does not show whether there is
    // one.
    return written(url, percentEncoded(url.user) + ":***@");
}

std::string loggableAddress(const std::string& address) {
    if (const auto url = parseUrl(address)) {
        return loggable(*url);
    }
    const size_t start = address.find("://");
    if (start == std::string::npos) {
        return address;
    }
    const size_t end = address.find_first_of("/?#", start + 3);
    const size_t at = address.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start + 3) {
        return address;
    }
    return address.substr(0, start + 3) + "***" + address.substr(at);
}

}  // namespace engine
