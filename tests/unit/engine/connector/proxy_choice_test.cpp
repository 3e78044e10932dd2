#include <QTest>

#include "engine/connector/proxy_choice.h"

using engine::ProxyRoute;
using engine::ProxyServer;
using engine::ProxySetup;
using Mode = engine::ProxySetup::DesktopMode;

Q_DECLARE_METATYPE(ProxySetup)

namespace {

// Every password in the tables; a reason for the log never shows it.
constexpr const char* kSecret = "s3cret";

// "kind host:port [user:password]" in one string, so that a row reads as one value.
QString described(const std::optional<ProxyServer>& server) {
    if (!server) {
        return "-";
    }
    const char* kind = server->kind == ProxyServer::Kind::Http     ? "http"
                       : server->kind == ProxyServer::Kind::Socks5 ? "socks5"
                                                                   : "socks5h";
    QString text = QStringLiteral("%1 %2:%3")
                       .arg(kind, QString::fromStdString(server->host))
                       .arg(server->port);
    if (!server->user.empty() || !server->password.empty()) {
        text += QStringLiteral(" %1:%2").arg(QString::fromStdString(server->user),
                                             QString::fromStdString(server->password));
    }
    return text;
}

// The route as one string: "direct", "unreadable", or the proxy described.
QString described(const ProxyRoute& route) {
    if (route.unreadable) {
        return route.proxy ? "unreadable, yet a proxy" : "unreadable";
    }
    return route.proxy ? described(route.proxy) : "direct";
}

ProxySetup environment(std::map<std::string, std::string> variables) {
    ProxySetup s;
    s.environment = std::move(variables);
    return s;
}

ProxySetup gnome(Mode mode, std::string http, std::string https, std::string socks,
                 std::vector<std::string> ignore = {}) {
    ProxySetup s;
    s.desktop = "GNOME";
    s.desktopMode = mode;
    s.desktopHttp = std::move(http);
    s.desktopHttps = std::move(https);
    s.desktopSocks = std::move(socks);
    s.desktopIgnore = std::move(ignore);
    return s;
}

ProxySetup withEnvironment(ProxySetup s, std::map<std::string, std::string> variables) {
    s.environment = std::move(variables);
    return s;
}

// What KDE's settings were read as: "mode http|https|socks|ignore,ignore".
QString described(const ProxySetup& s) {
    const char* mode = s.desktopMode == Mode::Manual        ? "manual"
                       : s.desktopMode == Mode::Automatic   ? "automatic"
                       : s.desktopMode == Mode::Environment ? "environment"
                                                            : "none";
    QStringList ignore;
    for (const auto& entry : s.desktopIgnore) {
        ignore << QString::fromStdString(entry);
    }
    return QStringLiteral("%1 %2|%3|%4|%5")
        .arg(mode, QString::fromStdString(s.desktopHttp), QString::fromStdString(s.desktopHttps),
             QString::fromStdString(s.desktopSocks), ignore.join(','));
}

}  // namespace

class ProxyChoiceTest : public QObject {
    Q_OBJECT
  private slots:
    void choose_data() {
        QTest::addColumn<ProxySetup>("setup");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("why");  // what the reason contains

        // Which variable carries which connection.
        const auto all = environment(
            {{"http_proxy", "h:1"}, {"https_proxy", "s:2"}, {"all_proxy", "socks5://a:3"}});
        QTest::newRow("https by https_proxy") << all << "https"
                                              << "r.test"
                                              << "http s:2"
                                              << "https_proxy";
        QTest::newRow("http by http_proxy, never https_proxy") << all << "http"
                                                               << "r.test"
                                                               << "http h:1"
                                                               << "http_proxy";
        QTest::newRow("mmst by all_proxy before http_proxy") << all << "mmst"
                                                             << "r.test"
                                                             << "socks5 a:3"
                                                             << "all_proxy";
        QTest::newRow("https falls back to http_proxy")
            << environment({{"http_proxy", "h:1"}, {"all_proxy", "a:3"}}) << "https"
            << "r.test"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("http falls back to ALL_PROXY")
            << environment({{"https_proxy", "s:2"}, {"ALL_PROXY", "a:3"}}) << "http"
            << "r.test"
            << "http a:3"
            << "ALL_PROXY";
        QTest::newRow("mmst falls back to http_proxy, carried by CONNECT")
            << environment({{"https_proxy", "s:2"}, {"HTTP_PROXY", "h:1"}}) << "mmst"
            << "r.test"
            << "http h:1"
            << "HTTP_PROXY";
        QTest::newRow("lower case before upper case")
            << environment({{"HTTPS_PROXY", "upper:2"}, {"https_proxy", "lower:2"}}) << "https"
            << "r.test"
            << "http lower:2"
            << "https_proxy";
        QTest::newRow("an empty lower-case value counts as unset")
            << environment({{"https_proxy", ""}, {"HTTPS_PROXY", "upper:2"}}) << "https"
            << "r.test"
            << "http upper:2"
            << "HTTPS_PROXY";
        QTest::newRow("only https_proxy: http goes direct")
            << environment({{"https_proxy", "s:2"}}) << "http"
            << "r.test"
            << "direct"
            << "no proxy";
        QTest::newRow("the scheme's case does not matter")
            << environment({{"https_proxy", "s:2"}}) << "HTTPS"
            << "r.test"
            << "http s:2"
            << "https_proxy";
        QTest::newRow("loopback is not direct unless listed")
            << environment({{"http_proxy", "h:1"}}) << "http"
            << "127.0.0.1"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("a login in the variable, the password kept out of the reason")
            << environment({{"http_proxy", "http://u%20x:s3cret@h:1"}}) << "http"
            << "r.test"
            << "http h:1 u x:s3cret"
            << "http_proxy";
        QTest::newRow("a variable that cannot be read is not gone around")
            << environment({{"https_proxy", "https://u:s3cret@s:2"}, {"http_proxy", "h:1"}})
            << "https"
            << "r.test"
            << "unreadable"
            << "https_proxy";

        // The environment decides alone once it sets a proxy.
        const auto desktopSocks = gnome(Mode::Manual, "", "", "gs:1080");
        QTest::newRow("the environment hides the desktop's servers")
            << withEnvironment(desktopSocks, {{"https_proxy", "s:2"}}) << "http"
            << "r.test"
            << "direct"
            << "no proxy";
        QTest::newRow("no_proxy alone is not a proxy: the desktop decides")
            << withEnvironment(desktopSocks, {{"no_proxy", "*"}}) << "http"
            << "r.test"
            << "socks5h gs:1080"
            << "GNOME manual";

        // Hosts that go direct.
        const auto bypass = [](std::string list) {
            return environment({{"http_proxy", "h:1"}, {"no_proxy", std::move(list)}});
        };
        QTest::newRow("no_proxy: a name under the entry") << bypass("example.com") << "http"
                                                          << "radio.example.com"
                                                          << "direct"
                                                          << "no_proxy";
        QTest::newRow("no_proxy: the entry itself, any case") << bypass("Example.COM") << "http"
                                                              << "EXAMPLE.com"
                                                              << "direct"
                                                              << "no_proxy";
        QTest::newRow("no_proxy: a label boundary") << bypass("example.com") << "http"
                                                    << "badexample.com"
                                                    << "http h:1"
                                                    << "http_proxy";
        QTest::newRow("no_proxy: not a name above the entry")
            << bypass("radio.example.com") << "http"
            << "example.com"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("no_proxy: a leading dot") << bypass(".example.com") << "http"
                                                 << "radio.example.com"
                                                 << "direct"
                                                 << "no_proxy";
        QTest::newRow("no_proxy: a leading dot, the name itself")
            << bypass(".example.com") << "http"
            << "example.com"
            << "direct"
            << "no_proxy";
        QTest::newRow("no_proxy: a leading *.") << bypass("*.example.com") << "http"
                                                << "a.b.example.com"
                                                << "direct"
                                                << "no_proxy";
        QTest::newRow("no_proxy: * alone") << bypass(" * ") << "http"
                                           << "anything.test"
                                           << "direct"
                                           << "no_proxy";
        QTest::newRow("no_proxy: * within a list") << bypass("a.test,*") << "http"
                                                   << "10.0.0.1"
                                                   << "direct"
                                                   << "no_proxy";
        QTest::newRow("no_proxy: the port after an entry is dropped")
            << bypass("radio.test:8000") << "http"
            << "radio.test"
            << "direct"
            << "no_proxy";
        QTest::newRow("no_proxy: commas, spaces and empty entries mixed")
            << bypass(" a.test ,, b.test\tc.test , ") << "http"
            << "x.c.test"
            << "direct"
            << "no_proxy";
        QTest::newRow("no_proxy: an unreadable entry spoils nothing else")
            << bypass("10.0.0.0/99, radio.test") << "http"
            << "radio.test"
            << "direct"
            << "no_proxy";
        QTest::newRow("no_proxy: IPv4 prefix, inside") << bypass("10.0.0.0/8") << "http"
                                                       << "10.200.3.4"
                                                       << "direct"
                                                       << "no_proxy";
        QTest::newRow("no_proxy: IPv4 prefix, outside") << bypass("10.0.0.0/8") << "http"
                                                        << "11.0.0.1"
                                                        << "http h:1"
                                                        << "http_proxy";
        QTest::newRow("no_proxy: IPv4 prefix, not on a byte boundary")
            << bypass("192.168.4.0/22") << "http"
            << "192.168.8.1"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("no_proxy: IPv4 address with a port") << bypass("192.168.1.1:8080") << "http"
                                                            << "192.168.1.1"
                                                            << "direct"
                                                            << "no_proxy";
        QTest::newRow("no_proxy: an address matches literals, never names")
            << bypass("127.0.0.1") << "http"
            << "localhost"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("no_proxy: a name never matches a literal") << bypass("0.1") << "http"
                                                                  << "10.0.0.1"
                                                                  << "http h:1"
                                                                  << "http_proxy";
        QTest::newRow("no_proxy: IPv6 prefix in brackets") << bypass("[2001:db8::]/32") << "http"
                                                           << "2001:db8:ff::5"
                                                           << "direct"
                                                           << "no_proxy";
        QTest::newRow("no_proxy: IPv6 prefix, outside") << bypass("2001:db8::/32") << "http"
                                                        << "2001:db9::5"
                                                        << "http h:1"
                                                        << "http_proxy";
        QTest::newRow("no_proxy: IPv6 address written another way")
            << bypass("[0:0:0:0:0:0:0:1]") << "http"
            << "::1"
            << "direct"
            << "no_proxy";
        QTest::newRow("no_proxy before NO_PROXY")
            << environment({{"http_proxy", "h:1"}, {"no_proxy", "a.test"}, {"NO_PROXY", "r.test"}})
            << "http"
            << "r.test"
            << "http h:1"
            << "http_proxy";
        QTest::newRow("NO_PROXY when no_proxy is empty")
            << environment({{"http_proxy", "h:1"}, {"no_proxy", ""}, {"NO_PROXY", "r.test"}})
            << "http"
            << "r.test"
            << "direct"
            << "NO_PROXY";

        // The desktop's settings.
        QTest::newRow("GNOME manual: http by its http server")
            << gnome(Mode::Manual, "http://u:s3cret@gh:8080", "gs:3128", "gx:1080") << "http"
            << "r.test"
            << "http gh:8080 u:s3cret"
            << "GNOME manual";
        QTest::newRow("GNOME manual: https by its https server")
            << gnome(Mode::Manual, "gh:8080", "gs:3128", "gx:1080") << "https"
            << "r.test"
            << "http gs:3128"
            << "GNOME manual";
        QTest::newRow("GNOME manual with only socks: http by socks, names passed on")
            << desktopSocks << "http"
            << "r.test"
            << "socks5h gs:1080"
            << "GNOME manual";
        QTest::newRow("GNOME manual with only socks: mmst by socks") << desktopSocks << "mmst"
                                                                     << "r.test"
                                                                     << "socks5h gs:1080"
                                                                     << "GNOME manual";
        QTest::newRow("GNOME manual: https without its own server takes socks, not http")
            << gnome(Mode::Manual, "gh:8080", "", "gx:1080") << "https"
            << "r.test"
            << "socks5h gx:1080"
            << "GNOME manual";
        QTest::newRow("GNOME manual: mmst takes socks before http")
            << gnome(Mode::Manual, "gh:8080", "", "gx:1080") << "mmst"
            << "r.test"
            << "socks5h gx:1080"
            << "GNOME manual";
        QTest::newRow("GNOME manual: mmst by http when there is no socks")
            << gnome(Mode::Manual, "gh:8080", "", "") << "mmst"
            << "r.test"
            << "http gh:8080"
            << "GNOME manual";
        QTest::newRow("GNOME manual with only http: https goes direct")
            << gnome(Mode::Manual, "gh:8080", "", "") << "https"
            << "r.test"
            << "direct"
            << "no proxy";
        QTest::newRow("GNOME ignore-hosts")
            << gnome(Mode::Manual, "gh:8080", "", "", {"localhost", "127.0.0.0/8", "::1"}) << "http"
            << "127.0.0.1"
            << "direct"
            << "GNOME ignore-hosts";
        QTest::newRow("GNOME ignore-hosts, a name not listed")
            << gnome(Mode::Manual, "gh:8080", "", "", {"localhost", "127.0.0.0/8", "::1"}) << "http"
            << "localhost.test"
            << "http gh:8080"
            << "GNOME manual";
        QTest::newRow("no_proxy does not touch the desktop's servers")
            << withEnvironment(gnome(Mode::Manual, "gh:8080", "", ""), {{"no_proxy", "r.test"}})
            << "http"
            << "r.test"
            << "http gh:8080"
            << "GNOME manual";
        QTest::newRow("GNOME manual: a server that cannot be read")
            << gnome(Mode::Manual, "gh:99999", "", "") << "http"
            << "r.test"
            << "unreadable"
            << "GNOME manual";
        QTest::newRow("GNOME automatic: direct, and says so")
            << gnome(Mode::Automatic, "gh:8080", "", "") << "http"
            << "r.test"
            << "direct"
            << "GNOME automatic configuration not followed";
        QTest::newRow("GNOME none") << gnome(Mode::None, "gh:8080", "gs:1", "gx:1") << "https"
                                    << "r.test"
                                    << "direct"
                                    << "no proxy";
        const std::string kde =
            "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kh 8080\n"
            "httpsProxy=http://ks 3128\nsocksProxy=socks://kx 1080\nNoProxyFor=.lan,10.0.0.0/8\n";
        QTest::newRow("KDE manual") << engine::readKdeProxySettings(kde) << "https"
                                    << "r.test"
                                    << "http ks:3128"
                                    << "KDE manual";
        QTest::newRow("KDE manual: socks for mmst") << engine::readKdeProxySettings(kde) << "mmst"
                                                    << "r.test"
                                                    << "socks5h kx:1080"
                                                    << "KDE manual";
        QTest::newRow("KDE NoProxyFor") << engine::readKdeProxySettings(kde) << "http"
                                        << "radio.lan"
                                        << "direct"
                                        << "KDE NoProxyFor";
        QTest::newRow("KDE environment, none set")
            << engine::readKdeProxySettings("[Proxy Settings]\nProxyType=4\nhttpProxy=http_proxy\n")
            << "http"
            << "r.test"
            << "direct"
            << "no proxy";
        QTest::newRow("KDE environment, set")
            << withEnvironment(engine::readKdeProxySettings("[Proxy Settings]\nProxyType=4\n"),
                               {{"http_proxy", "h:1"}})
            << "http"
            << "r.test"
            << "http h:1"
            << "http_proxy";
    }
    void choose() {
        QFETCH(ProxySetup, setup);
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QString, route);
        QFETCH(QString, why);
        const ProxyRoute r = engine::chooseProxy(setup, scheme.toStdString(), host.toStdString());
        QCOMPARE(described(r), route);
        const QString reason = QString::fromStdString(r.why);
        QVERIFY2(reason.contains(why), qPrintable(reason));
        QVERIFY2(!reason.contains(kSecret), qPrintable(reason));
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("server");
        QTest::newRow("no scheme: HTTP") << "proxy.test:3128"
                                         << "http proxy.test:3128";
        QTest::newRow("HTTP's default port") << "http://proxy.test"
                                             << "http proxy.test:80";
        QTest::newRow("a trailing slash") << "http://proxy.test:3128/"
                                          << "http proxy.test:3128";
        QTest::newRow("socks5, its default port") << "socks5://s.test"
                                                  << "socks5 s.test:1080";
        QTest::newRow("socks5h") << "socks5h://s.test:9050"
                                 << "socks5h s.test:9050";
        QTest::newRow("socks is socks5h") << "socks://s.test"
                                          << "socks5h s.test:1080";
        QTest::newRow("scheme and host in capitals") << "SOCKS5H://S.Test"
                                                     << "socks5h s.test:1080";
        QTest::newRow("login percent-decoded") << "http://us%40er:p%3As%25%20x@p.test:8080/"
                                               << "http p.test:8080 us@er:p:s% x";
        QTest::newRow("user without password") << "http://u@p.test"
                                               << "http p.test:80 u:";
        QTest::newRow("an @ in the password") << "http://u:s3cr@t@p.test:1"
                                              << "http p.test:1 u:s3cr@t";
        QTest::newRow("IPv6 in brackets") << "http://[2001:DB8::1]:3128"
                                          << "http 2001:db8::1:3128";
        QTest::newRow("IPv6 without a port") << "[::1]"
                                             << "http ::1:80";
        QTest::newRow("KDE: a space before the port") << "http://kh 8080"
                                                      << "http kh:8080";
        QTest::newRow("KDE: socks with a space") << "socks://kx 1081"
                                                 << "socks5h kx:1081";
        QTest::newRow("surrounding spaces") << "  h.test:1 \n"
                                            << "http h.test:1";
        QTest::newRow("https proxy: not supported") << "https://p.test:443"
                                                    << "-";
        QTest::newRow("socks4: not supported") << "socks4://p.test"
                                               << "-";
        QTest::newRow("two ports") << "http://p.test:8080 3128"
                                   << "-";
        QTest::newRow("a word after a space") << "http://p.test port"
                                              << "-";
        QTest::newRow("a space in the host") << "http://pr oxy.test:80"
                                             << "-";
        QTest::newRow("port zero") << "http://p.test:0"
                                   << "-";
        QTest::newRow("port too large") << "http://p.test:65536"
                                        << "-";
        QTest::newRow("port far too large") << "p.test:999999999999999999999"
                                            << "-";
        QTest::newRow("port not a number") << "http://p.test:80x"
                                           << "-";
        QTest::newRow("a path") << "http://p.test:80/proxy"
                                << "-";
        QTest::newRow("IPv6 without brackets") << "http://::1:80"
                                               << "-";
        QTest::newRow("brackets without IPv6") << "http://[p.test]:80"
                                               << "-";
        QTest::newRow("an unclosed bracket") << "http://[::1:80"
                                             << "-";
        QTest::newRow("a bad escape") << "http://u:%zz@p.test"
                                      << "-";
        QTest::newRow("an escape cut short") << "http://u:ab%4@p.test"
                                             << "-";
        QTest::newRow("no host") << "http://"
                                 << "-";
        QTest::newRow("only a login") << "http://u:pw@"
                                      << "-";
        QTest::newRow("only a port") << ":8080"
                                     << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, server);
        QCOMPARE(described(engine::parseProxyAddress(text.toStdString())), server);
    }

    void readKde_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("setup");
        QTest::newRow("manual, among other groups")
            << "[General]\nProxyType=3\n\n[Proxy Settings]\nAuthMode=0\nProxyType=1\n"
               "httpProxy=http://kh 8080\nhttpsProxy=http://ks 8080\nsocksProxy=socks://kx 1080\n"
               "NoProxyFor=.lan, 10.0.0.0/8 ,,localhost\n\n[Other]\nhttpProxy=http://other 1\n"
            << "manual http://kh 8080|http://ks 8080|socks://kx 1080|.lan,10.0.0.0/8,localhost";
        QTest::newRow("PAC is automatic")
            << "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad/x.pac\n"
            << "automatic |||";
        QTest::newRow("WPAD is automatic") << "[Proxy Settings]\nProxyType=3\n"
                                           << "automatic |||";
        QTest::newRow("the environment") << "[Proxy Settings]\nProxyType=4\n"
                                         << "environment |||";
        QTest::newRow("none") << "[Proxy Settings]\nProxyType=0\nhttpProxy=http://kh 8080\n"
                              << "none http://kh 8080|||";
        QTest::newRow("an unknown type is none") << "[Proxy Settings]\nProxyType=7\n"
                                                 << "none |||";
        QTest::newRow("no group") << "[General]\nProxyType=1\nhttpProxy=http://kh 8080\n"
                                  << "none |||";
        QTest::newRow("a group only like it")
            << "[Proxy Settings Old]\nProxyType=1\n[Proxy]\nProxyType=1\n"
            << "none |||";
        QTest::newRow("the group locked, keys marked, spaces and CRLF")
            << "[Proxy Settings][$i]\r\n ProxyType = 1 \r\nhttpProxy[$e]=http://kh\\s8080\r\n"
               "socksProxy[de]=socks://no 1\r\n# socksProxy=socks://no 2\r\n"
            << "manual http://kh 8080|||";
        QTest::newRow("the group twice") << "[Proxy Settings]\nProxyType=1\n[X]\na=b\n"
                                            "[Proxy Settings]\nsocksProxy=socks://kx 1080\n"
                                         << "manual ||socks://kx 1080|";
        QTest::newRow("no newline at the end") << "[Proxy Settings]\nProxyType=1"
                                               << "manual |||";
        QTest::newRow("a very long line before the group")
            << "[X]\nk=" + QString(1 << 22, 'x') +
                   "\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://kh 8080"
            << "manual http://kh 8080|||";
        QTest::newRow("a very long line without '=' in the group")
            << "[Proxy Settings]\n" + QString(1 << 22, 'y') + "\nProxyType=1"
            << "manual |||";
        QTest::newRow("a very long key of markers")
            << "[Proxy Settings]\nProxyType=1\nhttpProxy" + QString("[$e]").repeated(1 << 20) +
                   "=http://kh 8080"
            << "manual http://kh 8080|||";
        QTest::newRow("empty") << ""
                               << "none |||";
    }
    void readKde() {
        QFETCH(QString, text);
        QFETCH(QString, setup);
        const engine::ProxySetup read = engine::readKdeProxySettings(text.toStdString());
        QCOMPARE(described(read), setup);
        QCOMPARE(read.desktop, std::string("KDE"));
    }
};

QTEST_APPLESS_MAIN(ProxyChoiceTest)
#include "proxy_choice_test.moc"
