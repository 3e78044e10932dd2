/*
 * Decides whether one connection goes direct or through a proxy, and reads the texts that decision
 * rests on. chooseProxy classes the scheme, reduces the host to a HostKey and hands both to the
 * environment's rules or the desktop's. Either one picks a proxy address first, then tests the
 * host against the ignore entries, and only then has the address parsed. readKdeProxySettings is a
 * separate way in, filling a ProxySetup that chooseProxy can use later. No state is kept between
 * calls.
 */
#include "engine/connector/proxy_choice.h"

#include "engine/connector/ascii_text.h"
#include "engine/connector/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace engine {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// --- Addresses ------------------------------------------------------------------

// An address literal as bytes: 4 for IPv4, 16 for IPv6; empty size for a name.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    int size = 0;
};

IpAddress ipAddress(std::string_view text) {
    IpAddress a;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    // The longest text form of an IPv6 address, one with an IPv4 tail, has 45 characters.
    if (text.empty() || text.size() > 45) {
        return a;
    }
    // inet_pton needs a terminated string, and the view may be a slice of a longer text.
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
        a.size = 4;
    } else if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
        a.size = 16;
    }
    return a;
}

// Whether the first `bits` bits of the two addresses (of one size) agree.
bool samePrefix(const IpAddress& a, const IpAddress& b, int bits) {
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
        if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) {
            return false;
        }
    }
    return true;
}

// --- Hosts that go direct -------------------------------------------------------

struct BypassEntry {
    enum class Kind { Invalid, All, Name, Address };
    Kind kind = Kind::Invalid;
    std::string name;  // lowered, no leading "." or "*.", no trailing "."
    IpAddress address;
    int bits = 0;
};

// "/bits" split off `text` into `bits`; false when it is there but not a count
// the address size allows (checked by the caller once the size is known).
bool splitPrefixLength(std::string_view& text, int& bits) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        // -1 means no length was written, which must stay distinct from a written "/0".
        bits = -1;
        return true;
    }
    const std::string_view count = text.substr(slash + 1);
    // Three digits are enough for 128 and keep std::stoi from overflowing. A count such as 999
    // passes here and is refused by addressEntry.
    if (!allDigits(count) || count.size() > 3) {
        return false;
    }
    bits = std::stoi(std::string(count));
    text = text.substr(0, slash);
    return true;
}

BypassEntry addressEntry(std::string_view address, int bits) {
    BypassEntry e;
    e.address = ipAddress(address);
    if (e.address.size == 0) {
        return e;
    }
    const int full = e.address.size * 8;
    if (bits > full) {
        return e;
    }
    e.kind = BypassEntry::Kind::Address;
    // Without a prefix every bit counts, 32 or 128, so the entry matches that one address.
    e.bits = bits < 0 ? full : bits;
    return e;
}

// Reads one entry by trying its forms in a fixed order: "*", brackets, bare IPv6, then a single
// colon as a port, then addresses, and names last. The order matters, since colons mean different
// things in each form. The text must not be empty, because its first character is read; listed
// passes no empty entries.
BypassEntry bypassEntry(std::string_view text) {
    if (text == "*") {
        BypassEntry all;
        all.kind = BypassEntry::Kind::All;
        return all;
    }
    int bits = -1;
    if (text.front() == '[') {
        // "[v6]", "[v6]:port", "[v6]/bits", "[v6/bits]"
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        std::string_view inside = text.substr(1, close - 1);
        std::string_view after = text.substr(close + 1);
        if (!splitPrefixLength(inside, bits)) {
            return {};
        }
        if (!after.empty() && after.front() == '/') {
            // The prefix may stand inside the brackets or after them, not both: in
            // "[fe80::/10]/10" `bits` is already 10 when the second one is met.
            if (bits >= 0 || !splitPrefixLength(after, bits) || !after.empty()) {
                return {};
            }
        } else if (!after.empty() && !(after.front() == ':' && allDigits(after.substr(1)))) {
            return {};
        }
        BypassEntry e = addressEntry(inside, bits);
        return e.address.size == 16 ? e : BypassEntry{};
    }
    if (std::count(text.begin(), text.end(), ':') >= 2) {
        // A bare IPv6 address: its colons are its own, no port.
        if (!splitPrefixLength(text, bits)) {
            return {};
        }
        return addressEntry(text, bits);
    }
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        text = text.substr(0, colon);
    }
    // Only an address can carry a prefix, so "example.com/8" ends up Invalid rather than as a
    // name.
    if (text.find('/') != std::string_view::npos) {
        if (!splitPrefixLength(text, bits)) {
            return {};
        }
        return addressEntry(text, bits);
    }
    // Addresses are tried before names because matches never compares a literal host with a Name
    // entry.
    if (BypassEntry e = addressEntry(text, -1); e.kind == BypassEntry::Kind::Address) {
        return e;
    }
    if (text.starts_with("*.")) {
        text.remove_prefix(2);
    } else if (text.starts_with(".")) {
        text.remove_prefix(1);
    }
    // hostKey trims the same way, so "example.com." and "example.com" compare equal whichever side
    // has the dot.
    while (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    // Entries like "." and "*." have no name left to compare.
    if (text.empty()) {
        return {};
    }
    BypassEntry e;
    e.kind = BypassEntry::Kind::Name;
    e.name = lowered(text);
    return e;
}

// The host as compared with the entries: its address when it is a literal (then
// it has no name to match), and its lowered name without a trailing ".".
struct HostKey {
    IpAddress address;
    std::string name;
};

HostKey hostKey(const std::string& host) {
    HostKey k;
    k.address = ipAddress(host);
    std::string_view name = host;
    while (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    k.name = lowered(name);
    return k;
}

bool matches(const BypassEntry& e, const HostKey& host) {
    switch (e.kind) {
        case BypassEntry::Kind::All:
            return true;
        case BypassEntry::Kind::Address:
            // The sizes must agree first: an IPv4 entry, even with "/0", does not match an IPv6
            // host, and a host given by name has size 0 and matches no address entry.
            return host.address.size == e.address.size &&
                   samePrefix(host.address, e.address, e.bits);
        case BypassEntry::Kind::Name:
            // The length test also keeps the index computed below from wrapping round.
            if (host.address.size != 0 || host.name.size() < e.name.size()) {
                return false;
            }
            if (host.name.size() == e.name.size()) {
                return host.name == e.name;
            }
            // A longer host must have a dot just before the suffix. For "radio.example.com" and
            // "example.com" the index is 17 - 11 - 1 = 5, the dot; for "badexample.com" it is 14 -
            // 11 - 1 = 2, a "d", so there is no match.
            return host.name.ends_with(e.name) &&
                   host.name[host.name.size() - e.name.size() - 1] == '.';
        case BypassEntry::Kind::Invalid:
            break;
    }
    return false;
}

// Whether any entry of a list (entries separated by commas or white space)
// sends `host` direct. Entries that cannot be read match nothing.
bool listed(std::string_view list, const HostKey& host) {
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = at;
        while (end < list.size() && list[end] != ',' && !isLineSpace(list[end])) {
            ++end;
        }
        // Two separators in a row, as in "a, b", give an empty piece that is skipped here, which
        // keeps bypassEntry's precondition.
        if (end > at && matches(bypassEntry(list.substr(at, end - at)), host)) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// --- Proxy addresses ------------------------------------------------------------

std::optional<ProxyServer::Kind> proxyKind(std::string_view scheme) {
    const std::string s = lowered(scheme);
    if (s == "http") {
        return ProxyServer::Kind::Http;
    }
    if (s == "socks5") {
        return ProxyServer::Kind::Socks5;
    }
    if (s == "socks5h" || s == "socks") {
        return ProxyServer::Kind::Socks5h;
    }
    // Any other scheme makes parseProxyAddress fail, so the route is marked unreadable instead of
    // falling back to an HTTP proxy.
    return std::nullopt;
}

// --- The choice -----------------------------------------------------------------

// The value of the first variable among `names` that is set and not empty,
// with its name; nullptr when none is.
const std::pair<const std::string, std::string>* firstSet(
    const std::map<std::string, std::string>& environment,
    std::initializer_list<const char*> names) {
    // The order of `names` is the order of preference, and an empty value lets the next name have
    // its turn.
    for (const char* name : names) {
        const auto it = environment.find(name);
        if (it != environment.end() && !it->second.empty()) {
            // The pointer leads into the caller's map and holds only while that entry exists.
            return &*it;
        }
    }
    return nullptr;
}

enum class Connection { Http, Https, Tcp };

Connection connectionOf(const std::string& scheme) {
    const std::string s = lowered(scheme);
    if (s == "http") {
        return Connection::Http;
    }
    if (s == "https") {
        return Connection::Https;
    }
    // "mmst", and any other connection that is not HTTP: a raw TCP connection.
    return Connection::Tcp;
}

ProxyRoute direct(std::string why) {
    ProxyRoute r;
    r.why = std::move(why);
    return r;
}

// An address that cannot be parsed yields a route without a proxy but with `unreadable` set, which
// is what tells it apart from a direct one. `why` names the setting and leaves the address out,
// since that may hold a password.
ProxyRoute through(const std::string& address, std::string why) {
    ProxyRoute r;
    r.proxy = parseProxyAddress(address);
    if (!r.proxy) {
        r.unreadable = true;
        why += ": the proxy's address cannot be read";
    }
    r.why = std::move(why);
    return r;
}

ProxyRoute fromEnvironment(const std::map<std::string, std::string>& environment,
                           Connection connection, const std::string& scheme, const HostKey& host) {
    const std::pair<const std::string, std::string>* proxy = nullptr;
    switch (connection) {
        case Connection::Https:
            proxy = firstSet(environment, {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                           "all_proxy", "ALL_PROXY"});
            break;
        case Connection::Http:
            proxy = firstSet(environment, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
            break;
        case Connection::Tcp:
            proxy = firstSet(environment, {"all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY"});
            break;
    }
    // Possible although chooseProxy saw a proxy variable: with only https_proxy set, an http
    // connection finds none of its names and goes direct, and the desktop's settings are not
    // asked.
    if (!proxy) {
        return direct("no proxy for " + lowered(scheme) + " in the environment");
    }
    // The two spellings are not merged: when no_proxy has a value, NO_PROXY is not read.
    if (const auto* bypass = firstSet(environment, {"no_proxy", "NO_PROXY"});
        bypass && listed(bypass->second, host)) {
        return direct(bypass->first);
    }
    return through(proxy->second, proxy->first);
}

std::string ignoreListName(const std::string& desktop) {
    if (desktop == "GNOME") {
        return "GNOME ignore-hosts";
    }
    if (desktop == "KDE") {
        return "KDE NoProxyFor";
    }
    return desktop + " ignore list";
}

ProxyRoute fromDesktopManual(const ProxySetup& setup, const std::string& desktop,
                             Connection connection, const std::string& scheme,
                             const HostKey& host) {
    // A SOCKS server without a scheme, as the desktops hold it, passes names on.
    const std::string socks =
        setup.desktopSocks.empty() || setup.desktopSocks.find("://") != std::string::npos
            ? setup.desktopSocks
            : "socks5h://" + setup.desktopSocks;
    std::string address;
    std::string which;
    // For a TCP connection this refers to the HTTP server too, but the test below passes over it
    // so that SOCKS gets the first chance.
    const std::string& own =
        connection == Connection::Https ? setup.desktopHttps : setup.desktopHttp;
    if (connection != Connection::Tcp && !own.empty()) {
        address = own;
        which = connection == Connection::Https ? "https" : "http";
    } else if (!socks.empty()) {
        address = socks;
        which = "socks";
    } else if (connection == Connection::Tcp && !setup.desktopHttp.empty()) {
        address = setup.desktopHttp;
        which = "http";
    }
    // An https connection with neither its own server nor a SOCKS one goes direct even when
    // desktopHttp is set, unlike in the environment, where http_proxy stands in.
    if (address.empty()) {
        return direct("no proxy for " + lowered(scheme) + " in the " + desktop +
                      " manual settings");
    }
    // Each element goes through listed, so one that itself holds several entries separated by
    // commas or spaces works as well.
    for (const std::string& entries : setup.desktopIgnore) {
        if (listed(entries, host)) {
            return direct(ignoreListName(desktop));
        }
    }
    return through(address, desktop + " manual " + which);
}

// --- KDE's kioslaverc ----------------------------------------------------------

// A value with KConfig's escapes undone: \s, \t, \n, \r, \\.
std::string kdeValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Stepping past the escaped character here keeps it from being read again: two backslashes
        // and an "s" give one backslash and an "s", not a space.
        switch (text[++i]) {
            case 's':
                out += ' ';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            // Covers the escaped backslash; an unknown escape loses its backslash and keeps its
            // character.
            default:
                out += text[i];
        }
    }
    return out;
}

// A key without KConfig's markers ("httpProxy[$e]"); empty for a key in
// another language ("httpProxy[de]"), which the settings never are.
std::string_view kdeKey(std::string_view key) {
    // Markers are peeled off from the right, one per turn. "httpProxy[$e]" becomes "httpProxy",
    // while "httpProxy[de][$i]" first becomes "httpProxy[de]" and then, having no "$", an empty
    // key that readKdeEntry ignores.
    while (key.ends_with("]")) {
        const auto open = key.rfind('[');
        if (open == std::string_view::npos ||
            key.substr(open).find('$') == std::string_view::npos) {
            return {};
        }
        key = trimmedOfLineSpace(key.substr(0, open));
    }
    return key;
}

// Stores one setting; keys it does not know change nothing, and a key that comes again replaces
// the earlier value.
void readKdeEntry(std::string_view key, std::string_view value, ProxySetup& setup) {
    if (key == "ProxyType") {
        const std::string type = kdeValue(value);
        if (type == "1") {
            setup.desktopMode = ProxySetup::DesktopMode::Manual;
        } else if (type == "2" || type == "3") {
            setup.desktopMode = ProxySetup::DesktopMode::Automatic;
        } else if (type == "4") {
            setup.desktopMode = ProxySetup::DesktopMode::Environment;
        } else {
            setup.desktopMode = ProxySetup::DesktopMode::None;
        }
    } else if (key == "httpProxy") {
        setup.desktopHttp = kdeValue(value);
    } else if (key == "httpsProxy") {
        setup.desktopHttps = kdeValue(value);
    } else if (key == "socksProxy") {
        setup.desktopSocks = kdeValue(value);
    } else if (key == "NoProxyFor") {
        // Cleared first, so that a repeated key replaces the list instead of adding to it.
        setup.desktopIgnore.clear();
        // `rest` and `entry` are views into this string, so it has to outlive the loop.
        const std::string list = kdeValue(value);
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view entry = trimmedOfLineSpace(rest.substr(0, comma));
            if (!entry.empty()) {
                setup.desktopIgnore.emplace_back(entry);
            }
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
}

}  // namespace

ProxyRoute chooseProxy(const ProxySetup& setup, const std::string& scheme,
                       const std::string& host) {
    const Connection connection = connectionOf(scheme);
    const HostKey key = hostKey(host);
    // no_proxy is not among these names: set alone, it does not take the decision away from the
    // desktop.
    if (firstSet(setup.environment, {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                     "all_proxy", "ALL_PROXY"})) {
        return fromEnvironment(setup.environment, connection, scheme, key);
    }
    // Stands in for a missing name so that the reasons built from it still read well.
    const std::string desktop = setup.desktop.empty() ? "desktop" : setup.desktop;
    switch (setup.desktopMode) {
        case ProxySetup::DesktopMode::Manual:
            return fromDesktopManual(setup, desktop, connection, scheme, key);
        case ProxySetup::DesktopMode::Automatic:
            return direct(desktop + " automatic configuration not followed");
        // Reached only when the test above found no proxy variable, so there is nothing left to
        // look up.
        case ProxySetup::DesktopMode::Environment:
            return direct("no proxy: " + desktop + " says the environment, which sets none");
        case ProxySetup::DesktopMode::None:
            break;
    }
    return direct("no proxy");
}

// Takes the text apart from the outside in: scheme, port after a space, closing slash, then login,
// host and port together. A part that cannot be read makes the whole address fail, so no half-read
// server is returned.
std::optional<ProxyServer> parseProxyAddress(const std::string& text) {
    std::string_view rest = trimmedOfLineSpace(text);
    ProxyServer server;
    if (const auto schemeEnd = rest.find("://"); schemeEnd != std::string_view::npos) {
        const auto kind = proxyKind(rest.substr(0, schemeEnd));
        if (!kind) {
            return std::nullopt;
        }
        server.kind = *kind;
        rest.remove_prefix(schemeEnd + 3);
    }
    // KDE's "host 8080": the port after a space.
    std::string_view spacedPort;
    if (const auto space = rest.find(' '); space != std::string_view::npos) {
        spacedPort = trimmedOfLineSpace(rest.substr(space));
        rest = rest.substr(0, space);
        const auto port = parsePort(spacedPort);
        if (!port) {
            return std::nullopt;
        }
        server.port = *port;
    }
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    // A proxy's login is read as written: a stray '%' there is a mistake in the
    // setting, not a byte the proxy expects.
    auto authority = parseAuthority(rest);
    if (!authority || !authority->loginWhole) {
        return std::nullopt;
    }
    // The spaced port is saved here because the authority's port overwrites the field; 0 means
    // none was given.
    const int spaced = server.port;
    server.host = std::move(authority->host);
    server.port = authority->port;
    server.user = std::move(authority->user);
    server.password = std::move(authority->password);
    if (spaced != 0) {
        if (server.port != 0) {
            return std::nullopt;  // two ports
        }
        server.port = spaced;
    }
    // Filled in last, as a default set earlier would look like a written port to the check above.
    if (server.port == 0) {
        server.port = server.kind == ProxyServer::Kind::Http ? 80 : 1080;
    }
    return server;
}

// Goes through the text line by line, remembering only whether the current group is the wanted
// one. Lines without "=" are skipped, and what is never mentioned keeps ProxySetup's defaults.
ProxySetup readKdeProxySettings(std::string_view text) {
    ProxySetup setup;
    setup.desktop = "KDE";
    bool inGroup = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trimmedOfLineSpace(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Every group line sets the flag anew. The wanted header is 16 characters long; "[Proxy
        // Settings][$i]" counts too, but "[Proxy Settings][Other]" is a different group and ends
        // the reading of entries.
        if (line.front() == '[') {
            // "[Proxy Settings]", with KConfig's "[$i]" after it when locked.
            inGroup = line.starts_with("[Proxy Settings]") &&
                      (line.size() == 16 || line.substr(16).starts_with("[$"));
            continue;
        }
        if (!inGroup) {
            continue;
        }
        // Only the first "=" divides the line, so a value such as a password may contain more of
        // them.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The value is trimmed before its escapes are undone, so a space written as an escape at
        // either end survives this step.
        readKdeEntry(kdeKey(trimmedOfLineSpace(line.substr(0, equals))),
                     trimmedOfLineSpace(line.substr(equals + 1)), setup);
    }
    return setup;
}

}  // namespace engine
