#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A proxy that carries the station's connections.
struct ProxyServer {
    enum class Kind {
        Http,     // absolute-form requests for http, CONNECT for everything else
        Socks5,   // SOCKS5, the station's name looked up here first
        Socks5h,  // SOCKS5, the station's name passed to the proxy
    };
    Kind kind = Kind::Http;
    std::string host;      // a name, or an address literal (IPv6 without brackets)
    int port = 0;          // never 0 once read: the kind's default when none is given
    std::string user;      // percent-decoded; empty: no login
    std::string password;  // percent-decoded
};

// The proxy settings as the desktop and the environment hold them, read afresh
// at each Listen; nothing is decided yet.
struct ProxySetup {
    // The proxy variables that are set, by their exact names: http_proxy,
    // HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, no_proxy,
    // NO_PROXY. An empty value counts as unset.
    std::map<std::string, std::string> environment;

    enum class DesktopMode {
        None,         // no proxy (or no desktop that says)
        Manual,       // the servers below
        Automatic,    // a PAC address or WPAD: not followed, the connection goes direct
        Environment,  // KDE's "use the environment": the variables above, nothing more
    };
    DesktopMode desktopMode = DesktopMode::None;
    std::string desktop;  // "GNOME", "KDE": who said so, for the log
    // Manual servers, each "host:port" or a whole address ("http://user:pw@host:port");
    // empty: none for that kind.
    std::string desktopHttp;
    std::string desktopHttps;
    std::string desktopSocks;
    std::vector<std::string> desktopIgnore;  // hosts that go direct, as no_proxy's entries
};

// How one connection goes out.
struct ProxyRoute {
    std::optional<ProxyServer> proxy;  // none: direct
    std::string why;  // for the log: "https_proxy", "GNOME manual", "no_proxy", ...; no password
    // A proxy is configured for this connection but its address cannot be read:
    // the connection fails with `why` rather than going around the proxy.
    bool unreadable = false;
};

// The proxy for a connection to `host` (a name or an address literal, IPv6
// without brackets) by `scheme`: "http", "https", or "mmst" (MMS's own protocol
// over TCP). Each connection asks again: redirects, playlist entries and HLS
// segments may lead elsewhere.
//
// The environment's variables, when any proxy among them is set, decide alone
// (https: https_proxy, http_proxy, all_proxy; http: http_proxy, all_proxy;
// mmst: all_proxy, http_proxy; each name in lower case before upper case);
// otherwise the desktop's settings do (a SOCKS server for a kind without its own,
// and for mmst before the HTTP one; a SOCKS server without a scheme passes names
// to the proxy). Automatic configuration (PAC, WPAD) is not followed. Hosts that go direct are
// listed in no_proxy (for the environment's proxies) or the desktop's ignore list (for its own),
// entries separated by commas or spaces: "*" for every host; a name, matching itself and the names
// under it ("example.com" matches "radio.example.com", not "badexample.com"), a leading "." or "*."
// ignored, a
// ":port" after it dropped (every port goes direct); an IPv4 or IPv6 address,
// optionally with "/bits" (IPv6 also in brackets), matching address literals by
// prefix, never names. Loopback is not direct unless listed.
ProxyRoute chooseProxy(const ProxySetup& setup, const std::string& scheme, const std::string& host);

// A proxy address ("http://user:pw@host:port", "socks5h://host", "host:port")
// read as a server; empty when it cannot be read. Without a scheme it is an
// HTTP proxy; without a port, 1080 for SOCKS and 80 for HTTP.
// "https://" proxies (TLS to the proxy) and other schemes are not read. KDE's
// form, a space before the port ("http://host 8080"), is read too.
std::optional<ProxyServer> parseProxyAddress(const std::string& text);

// KDE's proxy settings from the text of its kioslaverc: the [Proxy Settings]
// group's ProxyType, httpProxy, httpsProxy, socksProxy and NoProxyFor. Other
// groups are skipped; a text without the group is "no proxy".
ProxySetup readKdeProxySettings(std::string_view text);

}  // namespace engine
