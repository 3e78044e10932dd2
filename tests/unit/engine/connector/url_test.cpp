/*
 * Checks how addresses are parsed, resolved against a base, written back and made fit for a log,
 * and how a Basic authorization value is built. Most tests are tables: a _data slot lists the
 * rows, and the slot of the same name runs once for each. A parsed address is turned into one line
 * of text by described(), so a row can state scheme, host, port and path together. Several tests
 * also write an address out and parse it again, which ties the parser and the writers to each
 * other. Nothing here opens a connection.
 */
#include <QTest>

#include "engine/connector/basic_auth.h"
#include "engine/connector/url.h"

namespace {

// "scheme host port path" in one string, so that a row reads as one value; "-"
// when there is no address.
QString described(const std::optional<engine::Url>& u) {
    // An empty optional becomes "-", so refusals sit in the same tables as results. Rows expecting
    // "-" check that parsing failed, not why.
    if (!u) {
        return "-";
    }
    // The path goes in last because arg() replaces the lowest marker left in the text: an escape
    // such as "%20" in a path would otherwise be open to a later replacement. The port shows as
    // stored, so 0 means the address named none, and an IPv6 host shows without its brackets.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromStdString(u->scheme), QString::fromStdString(u->host))
        .arg(u->port)
        .arg(QString::fromStdString(u->path));
}

}  // namespace

// The slots share no state, so rows and tests can be added or reordered freely.
class UrlTest : public QObject {
    Q_OBJECT
  private slots:
    // The accepted forms come first, then, from "no scheme" on, those that must give no address at
    // all. User information is not part of the described text; the credentials test covers it.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("plain") << "http://radio.example/live.mp3"
                               << "http radio.example 0 /live.mp3";
        QTest::newRow("port and query") << "http://h:8000/live?x=1&y=2"
                                        << "http h 8000 /live?x=1&y=2";
        // Two rules in one row: a missing path becomes "/", and a missing port stays 0 instead of
        // turning into the 443 of https.
        QTest::newRow("no path") << "https://h"
                                 << "https h 0 /";
        // The query belongs to the path string, and the missing "/" is put before it, so "?x=1"
        // becomes "/?x=1".
        QTest::newRow("query without path") << "http://h?x=1"
                                            << "http h 0 /?x=1";
        // Scheme and host do not depend on case, but a server may tell "/Live" from "/live", so
        // the path has to keep its letters.
        QTest::newRow("scheme and host lowered, path kept") << "HTTP://Radio.Example/Live"
                                                            << "http radio.example 0 /Live";
        QTest::newRow("fragment dropped") << "http://h/a?b#c"
                                          << "http h 0 /a?b";
        QTest::newRow("user information apart from the host") << "mms://user:pass@h:1755/x"
                                                              << "mms h 1755 /x";
        // The brackets just fence the colons of the address off from the one before the port. They
        // are taken off, and the hex digits are lowered like any other host.
        QTest::newRow("IPv6 literal") << "http://[2001:DB8::1]:8080/x"
                                      << "http 2001:db8::1 8080 /x";
        QTest::newRow("IPv6 without port") << "mmst://[::1]/x"
                                           << "mmst ::1 0 /x";
        QTest::newRow("empty port is the default") << "http://h:/x"
                                                   << "http h 0 /x";
        // Read as a decimal number whatever its length: "0080" is 80, neither octal nor too long.
        QTest::newRow("leading zeros in the port") << "http://h:0080/"
                                                   << "http h 80 /";
        QTest::newRow("'_' in a name") << "http://my_radio.example/"
                                       << "http my_radio.example 0 /";
        QTest::newRow("IPv4 inside IPv6") << "http://[::FFFF:192.0.2.1]/"
                                          << "http ::ffff:192.0.2.1 0 /";
        // Segment by segment: "." adds nothing and ".." takes back "b", so "/a/./b/../c" ends as
        // "/a/c".
        QTest::newRow("dot segments") << "http://h/a/./b/../c"
                                      << "http h 0 /a/c";
        // At the root there is nothing left for ".." to take back, so both are dropped and "/a"
        // remains. The address is not refused for it.
        QTest::newRow("dots above the root") << "http://h/../../a"
                                             << "http h 0 /a";
        // Dot segments are resolved in the path alone. The "../" after the "?" is data for the
        // server and has to arrive unchanged.
        QTest::newRow("dots in the query stay") << "http://h/a?p=../b"
                                                << "http h 0 /a?p=../b";
        QTest::newRow("scheme with + - .") << "x-y.z+w://h/"
                                           << "x-y.z+w h 0 /";
        QTest::newRow("no scheme") << "//h/x"
                                   << "-";
        QTest::newRow("scheme without //") << "http:h/x"
                                           << "-";
        QTest::newRow("scheme starts with a digit") << "1http://h/"
                                                    << "-";
        QTest::newRow("no host") << "http:///x"
                                 << "-";
        // The host is what follows the "@", and here that is empty, so the row fails like "no
        // host" above.
        QTest::newRow("only user information") << "http://u@/x"
                                               << "-";
        QTest::newRow("space in the host") << "http://ra dio/x"
                                           << "-";
        // The literal is split because a hex escape takes in all hex digits that follow: written
        // in one piece, the "d" of "dio" would become part of "\x01".
        QTest::newRow("control in the host") << "http://ra\x01"
                                                "dio/x"
                                             << "-";
        // A port of 0 in the result stands for "none given", so an address that spells out 0 must
        // not pass for one without a port.
        QTest::newRow("port zero") << "http://h:0/"
                                   << "-";
        // 65535 is the highest port, and this is one more. Cut to 16 bits it would turn into 0.
        QTest::newRow("port too large") << "http://h:65536/"
                                        << "-";
        // Twenty digits are more than 64 bits hold, so the limit has to be watched while the
        // digits are read or by a check for overflow. A sum that wraps round could end up looking
        // like a valid port.
        QTest::newRow("port far too large") << "http://h:99999999999999999999/"
                                            << "-";
        QTest::newRow("port not a number") << "http://h:8o/"
                                           << "-";
        // Without brackets it cannot be told which colon begins the port, so the address is
        // refused and not guessed at.
        QTest::newRow("colon without brackets") << "http://::1/"
                                                << "-";
        QTest::newRow("unclosed bracket") << "http://[::1/x"
                                          << "-";
        QTest::newRow("bracket without IPv6") << "http://[radio]/x"
                                              << "-";
        // "::" stands for a run of zero groups. Two of them leave open how many groups each one
        // covers, so the text names no single address.
        QTest::newRow("brackets with two '::'") << "http://[1::2::3]/"
                                                << "-";
        QTest::newRow("brackets with nine groups") << "http://[1:2:3:4:5:6:7:8:9]/"
                                                   << "-";
        QTest::newRow("IPv4 in brackets") << "http://[192.0.2.1]/"
                                          << "-";
        QTest::newRow("a zone in brackets") << "http://[fe80::1%25eth0]/"
                                            << "-";
        QTest::newRow("a NUL after IPv6 in brackets")
            << QString::fromLatin1("http://[::1\0]/", 14) << "-";
        QTest::newRow("a byte no name has") << "http://ra~dio/x"
                                            << "-";
        // "%61" is the letter "a", but hosts are not percent-decoded: the row expects a refusal,
        // not "radio".
        QTest::newRow("a percent in the host") << "http://r%61dio/x"
                                               << "-";
        QTest::newRow("junk after bracket") << "http://[::1]x/"
                                            << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        // Goes through std::string with its length, so the row with a NUL reaches the parser
        // whole.
        QCOMPARE(described(engine::parseUrl(text.toStdString())), parsed);
    }

    // A login in the address: read apart, decoded, written back for handing on,
    // and never shown with its password.
    void credentials_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "http://listener:s3cret@h:8000/members.mp3"
                                           << "listener"
                                           << "s3cret"
                                           << "http://listener:***@h:8000/members.mp3";
        // Here "%40" is "@", "%3A" is ":", "%2F" is "/" and "%25" is "%". Decoding has to come
        // after the split, or the "@" and ":" inside the login would be taken for separators. The
        // shown form keeps the user name escaped.
        QTest::newRow("percent-escaped") << "http://a%40b:p%3Aw%2Fd%25@h/x"
                                         << "a@b"
                                         << "p:w/d%"
                                         << "http://a%40b:***@h/x";
        // The login runs up to the last "@" before the path: "u:p@ss" is the login and "h" the
        // host. Ending it at the first would put "ss@h", a piece of the password, where the host
        // belongs.
        QTest::newRow("'@' in the password, the last '@' ends it") << "http://u:p@ss@h/x"
                                                                   << "u"
                                                                   << "p@ss"
                                                                   << "http://u:***@h/x";
        // The stars appear even though there is no password, so the log does not tell whether one
        // was given.
        QTest::newRow("user alone") << "http://u@h/x"
                                    << "u"
                                    << ""
                                    << "http://u:***@h/x";
        QTest::newRow("password alone") << "http://:pw@h/x"
                                        << ""
                                        << "pw"
                                        << "http://:***@h/x";
        // No two hex digits follow this "%", so it is no escape; it stays as it is, and the
        // address is still accepted.
        QTest::newRow("a stray percent kept") << "http://u:100%@h/x"
                                              << "u"
                                              << "100%"
                                              << "http://u:***@h/x";
        QTest::newRow("no login") << "http://h/x"
                                  << ""
                                  << ""
                                  << "http://h/x";
        // The authority ends at the first "/", so an "@" after it belongs to the path and nothing
        // is hidden.
        QTest::newRow("'@' in the path is not a login") << "http://h/x@y"
                                                        << ""
                                                        << ""
                                                        << "http://h/x@y";
    }
    void credentials() {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        const auto url = engine::parseUrl(text.toStdString());
        QVERIFY(url);
        QCOMPARE(QString::fromStdString(url->user), user);
        QCOMPARE(QString::fromStdString(url->password), password);
        // The two ways to a log line, from a parsed address and from its text, have to agree on
        // the same expected value.
        QCOMPARE(QString::fromStdString(engine::loggable(*url)), shown);
        QCOMPARE(QString::fromStdString(engine::loggableAddress(text.toStdString())), shown);
        // toString leaves the login out, so an "@" in its result would be a leftover of one. The
        // row with "/x@y" is excepted, as its "@" comes from the path.
        QVERIFY(!QString::fromStdString(engine::toString(*url)).contains('@') ||
                text.contains("/x@y"));
        // Handed on and read again, the login is the same.
        const auto again = engine::parseUrl(engine::toStringWithCredentials(*url));
        // This holds only if toStringWithCredentials escapes what parsing decoded: a user "a@b"
        // with password "p:w/d%", written out raw, would be split in other places when read again.
        QVERIFY(again);
        QCOMPARE(QString::fromStdString(again->user), user);
        QCOMPARE(QString::fromStdString(again->password), password);
        // The rest of the address must come through unchanged as well; toString compares it
        // without the login.
        QCOMPARE(engine::toString(*again), engine::toString(*url));
    }

    // The space in the host keeps the first text from parsing, yet the text may still end up in a
    // log. Everything between "://" and "@" is then replaced, the user name too. Text without a
    // login comes back as it was.
    void hiddenInTextThatIsNoAddress() {
        QCOMPARE(engine::loggableAddress("http://u:pw@bad host/x"),
                 std::string("http://***@bad host/x"));
        QCOMPARE(engine::loggableAddress("no address"), std::string("no address"));
    }

    // RFC 7617's own example, and bytes beyond ASCII.
    void basicAuthorization() {
        // The value is "Basic " and the Base64 of user, colon and password. "Aladdin:open sesame"
        // has 19 bytes, one over a multiple of three, hence the two "=" at the end.
        QCOMPARE(engine::basicAuthorization("Aladdin", "open sesame"),
                 std::string("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
        // The colon stays even when the password is empty: "u:" is two bytes and gives "dTo=",
        // with one "=".
        QCOMPARE(engine::basicAuthorization("u", ""), std::string("Basic dTo="));
        QCOMPARE(engine::basicAuthorization("ab", "c"), std::string("Basic YWI6Yw=="));
        // The three bytes are one character in UTF-8 and are encoded as they are. They lie above
        // 0x7F, where a signed char is negative, so an encoder that shifts them without going
        // through unsigned would give other letters.
        QCOMPARE(engine::basicAuthorization("\xe5\x90\xac", "x"), std::string("Basic 5ZCsOng="));
    }

    // The examples of RFC 3986 (5.4) against its base, and what stations' pages do.
    void resolve_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("resolved");
        // Against this base a relative path takes the place of everything after the last "/", that
        // is of "d;p?q", so the plain rows start from "/b/c/".
        const QString base = "http://a/b/c/d;p?q";
        // "g" before the colon reads as a scheme, so the base plays no part. Without "//" and a
        // host the text is refused, just as by parseUrl.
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
        // Two slashes begin a new host, not a path: the scheme alone comes from the base, and the
        // path becomes "/".
        QTest::newRow("//g") << base << "//g"
                             << "http g 0 /";
        // A reference that is just a query keeps the whole path of the base, including "d;p", and
        // replaces "q" by "y".
        QTest::newRow("?y") << base << "?y"
                            << "http a 0 /b/c/d;p?y";
        QTest::newRow("g?y") << base << "g?y"
                             << "http a 0 /b/c/g?y";
        // The fragment is dropped, which leaves an empty reference: path and query of the base
        // both stay.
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
        // From "/b/c/", one step up is "/b/" and the second is "/". The result keeps its closing
        // slash.
        QTest::newRow("../..") << base << "../.."
                               << "http a 0 /";
        QTest::newRow("../../../g") << base << "../../../g"
                                    << "http a 0 /g";
        QTest::newRow("/./g") << base << "/./g"
                              << "http a 0 /g";
        // Only segments that are exactly "." or ".." are special. "g." here and "..g" below are
        // ordinary names.
        QTest::newRow("g.") << base << "g."
                            << "http a 0 /b/c/g.";
        QTest::newRow("..g") << base << "..g"
                             << "http a 0 /b/c/..g";
        QTest::newRow("./../g") << base << "./../g"
                                << "http a 0 /b/g";
        QTest::newRow("g/./h") << base << "g/./h"
                               << "http a 0 /b/c/g/h";
        // "g;x=1" is one segment as a whole, parameters included, so ".." removes it and "y" lands
        // directly in "/b/c/".
        QTest::newRow("g;x=1/../y") << base << "g;x=1/../y"
                                    << "http a 0 /b/c/y";
        QTest::newRow("g?y/./x") << base << "g?y/./x"
                                 << "http a 0 /b/c/g?y/./x";
        QTest::newRow("absolute, other scheme") << base << "mms://Other:1755/x"
                                                << "mms other 1755 /x";
        // Host and port are both taken from the reference; the 8443 of the base must not carry
        // over to another host.
        QTest::newRow("scheme-relative keeps the scheme") << "https://a:8443/p"
                                                          << "//cdn.example:444/s.ts"
                                                          << "https cdn.example 444 /s.ts";
        QTest::newRow("port of the base kept") << "http://a:8000/hls/live.m3u8"
                                               << "seg-12.ts"
                                               << "http a 8000 /hls/seg-12.ts";
        // "live.m3u8" goes first and leaves "/hls/"; ".." then removes "hls". The host is already
        // without brackets in the base and stays so.
        QTest::newRow("IPv6 base") << "http://[::1]:8000/hls/live.m3u8"
                                   << "../x.aac"
                                   << "http ::1 8000 /x.aac";
        // Blanks, tabs and line ends around a reference are cut off before it is looked at; inside
        // the path they would spoil the request.
        QTest::newRow("white space around") << "http://a/b/c"
                                            << " \t g\r\n"
                                            << "http a 0 /b/g";
        // The parsed base already has the path "/", so there is a last slash for "g" to follow.
        QTest::newRow("base with no path") << "http://a"
                                           << "g"
                                           << "http a 0 /g";
        QTest::newRow("query of the base not kept by a path") << "http://a/b?x"
                                                              << "c"
                                                              << "http a 0 /c";
        QTest::newRow("broken absolute") << base << "http://"
                                         << "-";
        // After "//" the host is empty, so this is refused and not read as the path "/x" on the
        // host of the base.
        QTest::newRow("scheme-relative without host") << base << "///x"
                                                      << "-";
    }
    void resolve() {
        QFETCH(QString, base);
        QFETCH(QString, reference);
        QFETCH(QString, resolved);
        const auto b = engine::parseUrl(base.toStdString());
        // The base has to parse before it is dereferenced; a mistyped base then fails here and not
        // as a wrong result.
        QVERIFY(b);
        QCOMPARE(described(engine::resolveUrl(*b, reference.toStdString())), resolved);
    }

    void written_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // A port that was written stays, even when it is the scheme's default, while the fragment
        // is lost in parsing.
        QTest::newRow("port given") << "HTTP://H:80/x?y#z"
                                    << "http://h:80/x?y";
        // A stored port of 0 must not be written as ":0", which parseUrl refuses.
        QTest::newRow("no port") << "mms://h"
                                 << "mms://h/";
        // The host is stored without brackets, so they have to be put back; "::1:8000" could not
        // be split again.
        QTest::newRow("IPv6 in brackets") << "http://[::1]:8000/x"
                                          << "http://[::1]:8000/x";
    }
    void written() {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto u = engine::parseUrl(text.toStdString());
        QVERIFY(u);
        QCOMPARE(QString::fromStdString(engine::toString(*u)), written);
        // What was written must parse to the same four parts, so an address can pass through text
        // without change.
        QCOMPARE(described(engine::parseUrl(engine::toString(*u))), described(u));
    }

    // Parsing leaves the port at 0 when none is given, and the default is a separate lookup by
    // scheme. mms goes with the HTTP port while mmst has 1755, and a scheme that is not known
    // gives 0.
    void defaultPorts() {
        QCOMPARE(engine::defaultPort("http"), 80);
        QCOMPARE(engine::defaultPort("https"), 443);
        QCOMPARE(engine::defaultPort("mms"), 80);
        QCOMPARE(engine::defaultPort("mmsh"), 80);
        QCOMPARE(engine::defaultPort("mmst"), 1755);
        QCOMPARE(engine::defaultPort("ftp"), 0);
    }
};

QTEST_MAIN(UrlTest)
#include "url_test.moc"
