/*
 * Checks the engine's address functions against tables of text: parseUrl on whole addresses,
 * resolveUrl on references against a base, toString on the way back, and defaultPort. QTest calls
 * a test that has a _data method once for each of its rows, and described() flattens a result into
 * one string, so a row compares with a single value. In these strings a port of 0 means that the
 * address named none, which is kept apart from the scheme's default port.
 */
#include <QTest>

#include "engine/connector/url.h"

namespace {

// "scheme host port path" in one string, so that a row reads as one value; "-"
// when there is no address.
QString described(const std::optional<engine::Url>& u) {
    if (!u) {
        return "-";
    }
    // The path goes in last, since arg() fills the lowest place marker left in the whole text, and
    // a %20 in a path put in earlier could be taken for one.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromStdString(u->scheme), QString::fromStdString(u->host))
        .arg(u->port)
        .arg(QString::fromStdString(u->path));
}

}  // namespace

class UrlTest : public QObject {
    Q_OBJECT
  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("plain") << "http://radio.example/live.mp3"
                               << "http radio.example 0 /live.mp3";
        QTest::newRow("port and query") << "http://h:8000/live?x=1&y=2"
                                        << "http h 8000 /live?x=1&y=2";
        QTest::newRow("no path") << "https://h"
                                 << "https h 0 /";
        QTest::newRow("query without path") << "http://h?x=1"
                                            << "http h 0 /?x=1";
        QTest::newRow("scheme and host lowered, path kept") << "HTTP://Radio.Example/Live"
                                                            << "http radio.example 0 /Live";
        QTest::newRow("fragment dropped") << "http://h/a?b#c"
                                          << "http h 0 /a?b";
        // The colon before the @ belongs to the user information; only the one after h starts a
        // port.
        QTest::newRow("user information dropped") << "mms://user:pass@h:1755/x"
                                                  << "mms h 1755 /x";
        // The brackets are not part of the stored host, and its hex digits are lowered like a
        // name's letters.
        QTest::newRow("IPv6 literal") << "http://[2001:DB8::1]:8080/x"
                                      << "http 2001:db8::1 8080 /x";
        QTest::newRow("IPv6 without port") << "mmst://[::1]/x"
                                           << "mmst ::1 0 /x";
        QTest::newRow("empty port is the default") << "http://h:/x"
                                                   << "http h 0 /x";
        // "a/./b/../c" loses the single dot, then ".." takes away b, which leaves a/c.
        QTest::newRow("dot segments") << "http://h/a/./b/../c"
                                      << "http h 0 /a/c";
        QTest::newRow("dots above the root") << "http://h/../../a"
                                             << "http h 0 /a";
        QTest::newRow("dots in the query stay") << "http://h/a?p=../b"
                                                << "http h 0 /a?p=../b";
        QTest::newRow("scheme with + - .") << "x-y.z+w://h/"
                                           << "x-y.z+w h 0 /";
        // parseUrl has no base to take a scheme from; resolveUrl accepts the same form.
        QTest::newRow("no scheme") << "//h/x"
                                   << "-";
        QTest::newRow("scheme without //") << "http:h/x"
                                           << "-";
        QTest::newRow("scheme starts with a digit") << "1http://h/"
                                                    << "-";
        QTest::newRow("no host") << "http:///x"
                                 << "-";
        QTest::newRow("only user information") << "http://u@/x"
                                               << "-";
        QTest::newRow("space in the host") << "http://ra dio/x"
                                           << "-";
        // The literal is split because \x takes all hex digits that follow: unsplit, the d of
        // "dio" would join the escape.
        QTest::newRow("control in the host") << "http://ra\x01"
                                                "dio/x"
                                             << "-";
        // 0 already stands for no port in the result, so a written zero is refused rather than
        // read as the default.
        QTest::newRow("port zero") << "http://h:0/"
                                   << "-";
        // 65535 is the highest port; 65536 would turn into 0 if it were cut to 16 bits.
        QTest::newRow("port too large") << "http://h:65536/"
                                        << "-";
        QTest::newRow("port far too large") << "http://h:99999999999999999999/"
                                            << "-";
        QTest::newRow("port not a number") << "http://h:8o/"
                                           << "-";
        QTest::newRow("colon without brackets") << "http://::1/"
                                                << "-";
        QTest::newRow("unclosed bracket") << "http://[::1/x"
                                          << "-";
        QTest::newRow("bracket without IPv6") << "http://[radio]/x"
                                              << "-";
        QTest::newRow("junk after bracket") << "http://[::1]x/"
                                            << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QCOMPARE(described(engine::parseUrl(text.toStdString())), parsed);
    }

    // The examples of RFC 3986 (5.4) against its base, and what stations' pages do.
    void resolve_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("resolved");
        // The base's directory is /b/c/ and its last segment is d;p. A relative path replaces that
        // segment and drops the query, so g gives /b/c/g.
        const QString base = "http://a/b/c/d;p?q";
        // A reference with a scheme is not joined to the base, and without // it is no address by
        // itself, so there is no result.
        QTest::newRow("g:h is its own scheme, not an address") << base << "g:h"
                                                               << "-";
        QTest::newRow("g") << base << "g"
                           << "http a 0 /b/c/g";
        QTest::newRow("./g") << base << "./g"
                             << "http a 0 /b/c/g";
        QTest::newRow("g/") << base << "g/"
                            << "http a 0 /b/c/g/";
        QTest::newRow("/g") << base << "/g"
                            << "http a 0 /g";
        QTest::newRow("//g") << base << "//g"
                             << "http g 0 /";
        // A reference of only a query keeps the whole path, last segment included.
        QTest::newRow("?y") << base << "?y"
                            << "http a 0 /b/c/d;p?y";
        QTest::newRow("g?y") << base << "g?y"
                             << "http a 0 /b/c/g?y";
        QTest::newRow("#s") << base << "#s"
                            << "http a 0 /b/c/d;p?q";
        QTest::newRow("g#s") << base << "g#s"
                             << "http a 0 /b/c/g";
        QTest::newRow(";x") << base << ";x"
                            << "http a 0 /b/c/;x";
        QTest::newRow("empty") << base << ""
                               << "http a 0 /b/c/d;p?q";
        QTest::newRow(".") << base << "."
                           << "http a 0 /b/c/";
        QTest::newRow("./") << base << "./"
                            << "http a 0 /b/c/";
        QTest::newRow("..") << base << ".."
                            << "http a 0 /b/";
        QTest::newRow("../g") << base << "../g"
                              << "http a 0 /b/g";
        QTest::newRow("../..") << base << "../.."
                               << "http a 0 /";
        // /b/c/ is two levels deep, so the third ".." has nothing to remove and is ignored.
        QTest::newRow("../../../g") << base << "../../../g"
                                    << "http a 0 /g";
        QTest::newRow("/./g") << base << "/./g"
                              << "http a 0 /g";
        QTest::newRow("g.") << base << "g."
                            << "http a 0 /b/c/g.";
        QTest::newRow("..g") << base << "..g"
                             << "http a 0 /b/c/..g";
        QTest::newRow("./../g") << base << "./../g"
                                << "http a 0 /b/g";
        QTest::newRow("g/./h") << base << "g/./h"
                               << "http a 0 /b/c/g/h";
        // g;x=1 is one segment, parameter included, so ".." removes all of it.
        QTest::newRow("g;x=1/../y") << base << "g;x=1/../y"
                                    << "http a 0 /b/c/y";
        QTest::newRow("g?y/./x") << base << "g?y/./x"
                                 << "http a 0 /b/c/g?y/./x";
        QTest::newRow("absolute, other scheme") << base << "mms://Other:1755/x"
                                                << "mms other 1755 /x";
        QTest::newRow("scheme-relative keeps the scheme") << "https://a:8443/p"
                                                          << "//cdn.example:444/s.ts"
                                                          << "https cdn.example 444 /s.ts";
        QTest::newRow("port of the base kept") << "http://a:8000/hls/live.m3u8"
                                               << "seg-12.ts"
                                               << "http a 8000 /hls/seg-12.ts";
        QTest::newRow("IPv6 base") << "http://[::1]:8000/hls/live.m3u8"
                                   << "../x.aac"
                                   << "http ::1 8000 /x.aac";
        QTest::newRow("white space around") << "http://a/b/c"
                                            << " \t g\r\n"
                                            << "http a 0 /b/g";
        // Parsing gave the base the path /, so g has a directory to join.
        QTest::newRow("base with no path") << "http://a"
                                           << "g"
                                           << "http a 0 /g";
        QTest::newRow("query of the base not kept by a path") << "http://a/b?x"
                                                              << "c"
                                                              << "http a 0 /c";
        // With a scheme of its own the reference must be whole; the base's host does not fill the
        // gap.
        QTest::newRow("broken absolute") << base << "http://"
                                         << "-";
        // The first two slashes announce a host, and an empty one is refused instead of reading /x
        // as a path.
        QTest::newRow("scheme-relative without host") << base << "///x"
                                                      << "-";
    }
    void resolve() {
        QFETCH(QString, base);
        QFETCH(QString, reference);
        QFETCH(QString, resolved);
        const auto b = engine::parseUrl(base.toStdString());
        // resolveUrl gets *b, and dereferencing an empty optional is undefined, so a base that
        // does not parse ends the row here.
        QVERIFY(b);
        QCOMPARE(described(engine::resolveUrl(*b, reference.toStdString())), resolved);
    }

    void written_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // 80 is http's default but was given, so it is written back; the capitals of the host and
        // the fragment are not restored.
        QTest::newRow("port given") << "HTTP://H:80/x?y#z"
                                    << "http://h:80/x?y";
        QTest::newRow("no port") << "mms://h"
                                 << "mms://h/";
        // The parsed host has no brackets, so toString has to put them back, or the address's
        // colons would run into the port.
        QTest::newRow("IPv6 in brackets") << "http://[::1]:8000/x"
                                          << "http://[::1]:8000/x";
    }
    void written() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto u = engine::parseUrl(text.toStdString());
        QVERIFY(u);
        QCOMPARE(QString::fromStdString(engine::toString(*u)), written);
        // Parsing the written text again must give the same four fields, so nothing is lost
        // between Url and text.
        QCOMPARE(described(engine::parseUrl(engine::toString(*u))), described(u));
    }

    void defaultPorts() {
        QCOMPARE(engine::defaultPort("http"), 80);
        QCOMPARE(engine::defaultPort("https"), 443);
        // mms shares http's port; of these schemes only mmst gets 1755.
        QCOMPARE(engine::defaultPort("mms"), 80);
        QCOMPARE(engine::defaultPort("mmsh"), 80);
        QCOMPARE(engine::defaultPort("mmst"), 1755);
        // A scheme without a known port gives 0, the same value that a Url holds for no port.
        QCOMPARE(engine::defaultPort("ftp"), 0);
    }
};

QTEST_MAIN(UrlTest)
#include "url_test.moc"
