#include "engine/connector/url.h"

#include "engine/connector/ascii_text.h"

#include <cctype>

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

// A name or IPv4 address: no byte that would end the authority, separate the
// request line or break the Host field.
bool validName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == '[' || c == ']' || c == '\\' || c == '"' || c == '<' ||
            c == '>' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}') {
            return false;
        }
    }
    return true;
}

// Inside the brackets: hex digits, colons and a trailing dotted IPv4 part.
bool validV6(std::string_view host) {
    if (host.find(':') == std::string_view::npos) {
        return false;
    }
    for (const char c : host) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
            return false;
        }
    }
    return true;
}

// ":port" after the host: nothing, an empty port (the default), or 1 to 65535.
bool parsePort(std::string_view rest, int* port) {
    *port = 0;
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != ':') {
        return false;
    }
    int value = 0;
    for (const char c : rest.substr(1)) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > 65535) {
            return false;
        }
    }
    if (rest.size() > 1 && value == 0) {
        return false;
    }
    *port = value;
    return true;
}

std::string percentEncoded(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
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

bool parseAuthority(std::string_view authority, Url* url) {
    url->user.clear();
    url->password.clear();
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const size_t colon = info.find(':');
        percentDecode(info.substr(0, colon), &url->user);
        if (colon != std::string_view::npos) {
            percentDecode(info.substr(colon + 1), &url->password);
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
        if (!validV6(host)) {
            return false;
        }
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (!validName(host)) {
            return false;
        }
    }
    if (!parsePort(rest, &url->port)) {
        return false;
    }
    url->host = lowered(host);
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
            const size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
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

std::optional<Url> parseUrl(std::string_view text) {
    text = withoutFragment(text);
    const size_t colon = schemeLength(text);
    if (colon == 0 || text.substr(colon, 3) != "://") {
        return std::nullopt;
    }
    Url url;
    url.scheme = lowered(text.substr(0, colon));
    const std::string_view rest = text.substr(colon + 3);
    const size_t end = rest.find_first_of("/?");
    if (!parseAuthority(rest.substr(0, end), &url)) {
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
    if (schemeLength(reference) != 0) {
        return parseUrl(reference);
    }
    if (reference.starts_with("//")) {
        return parseUrl(base.scheme + ":" + std::string(reference));
    }
    if (base.scheme.empty() || base.host.empty()) {
        return std::nullopt;
    }
    Url url = base;
    if (url.path.empty()) {
        url.path = "/";
    }
    const size_t baseQuery = url.path.find('?');
    const std::string_view basePath = std::string_view(url.path).substr(0, baseQuery);
    if (reference.empty()) {
        return url;
    }
    const size_t query = reference.find('?');
    const std::string_view refPath = reference.substr(0, query);
    const std::string_view refQuery =
        query == std::string_view::npos ? std::string_view() : reference.substr(query);
    if (refPath.empty()) {
        url.path = std::string(basePath) + std::string(refQuery);
    } else if (refPath[0] == '/') {
        url.path = normalPath(refPath, refQuery);
    } else {
        const std::string merged =
            std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(refPath);
        url.path = normalPath(merged, refQuery);
    }
    return url;
}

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

std::string written(const Url& url, std::string_view userInfo) {
    std::string out = url.scheme + "://";
    out += userInfo;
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
