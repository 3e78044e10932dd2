/*
 * Runs engine::openHttp against servers on the loopback address and checks where an opening ends,
 * why it fails, and how many requests and connections it takes. The redirect, login and silence
 * tests share two servers set up once in initTestCase; the connection tests start a WebServer of
 * their own, so its counts begin at zero. Those go through fetchWhole, which opens an address,
 * reads the body to its end and hands the connection back for the next request. The redirect
 * trail, the table of permanent redirects and the host lookup are also driven directly.
 */
#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <string>

#include "../web_server.h"
#include "engine/station/redirect_trail.h"
#include "engine/station/station_opener.h"

using engine::Expect;
using engine::FailureKind;
using engine::RedirectTrail;
using Then = WebServer::Then;

// Lets FailureKind be a column of the test tables, whose values travel through Qt's metatype
// system.
Q_DECLARE_METATYPE(FailureKind)

namespace {

// Gives no length, so the end of the body is marked by the closing of the connection.
const QByteArray kAudio =
    "HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\nOggS" + QByteArray(2000, '\x11');

// An HTTP/1.1 answer of known length.
QByteArray kept(const QByteArray& body, const char* type = "video/mp2t") {
    // The length is counted from the body itself, so the framing fits whatever body a test passes,
    // an empty one included.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + QByteArray(type) +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns1.ts\n";

// failure has a meaning only when ok is false; Dropped is just its starting value.
struct Fetched {
    bool ok = false;
    std::string body;
    FailureKind failure = FailureKind::Dropped;
};

// One body read whole as the live stream's fetcher reads it (a playlist as a
// station's answer, anything else as it comes), its connection then given back.
Fetched fetchWhole(const std::string& url, engine::OpenContext& context, Expect expect) {
    Fetched f;
    // One limit of five seconds for the opening and for the reading of a playlist. The read loop
    // for other bodies gives each read two seconds of its own instead.
    const engine::Deadline deadline = engine::Deadline::in(5000, context.abort);
    engine::Opened opened =
        engine::openHttp(*engine::parseUrl(url), context, deadline, expect, &f.failure);
    if (!opened.station) {
        return f;
    }
    // An answer that opens well but is not a playlist also counts as a failure here, as does a
    // playlist that cannot be read whole.
    if (expect == Expect::Station) {
        if (opened.station->kind() != engine::StreamKind::Playlist ||
            !opened.station->readBody(&f.body, deadline)) {
            f.failure = opened.station->failure();
            return f;
        }
    } else {
        uint8_t buffer[1000];
        // read() gives the number of bytes, 0 at the end of the body and a negative number on
        // failure. The buffer holds 1000 bytes, so a body of 5000 takes at least five rounds and
        // the parts are joined in f.body.
        for (int n = 0; (n = opened.station->read(buffer, sizeof buffer, 2000)) != 0;) {
            if (n < 0) {
                f.failure = opened.station->failure();
                return f;
            }
            f.body.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        }
    }
    // Reached only after the body was read to its end, since the failing paths return earlier. A
    // connection with part of a body still unread would give the next request the wrong bytes.
    engine::recycle(opened, context);
    f.ok = true;
    return f;
}

// A context whose requests are read whole, sharing a pool.
struct Reusing {
    Reusing() : context(abort, {}, {}, nullptr) { context.pool = &pool; }
    // The order of these members matters: context is built with abort and points to pool, so both
    // are declared before it and outlive it when the struct is destroyed.
    engine::AbortSignal abort;
    engine::ConnectionPool pool;
    engine::OpenContext context;
};

}  // namespace

class StationOpenerTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt runs this once, before the first test, so the addresses below are there for every test,
    // and the request counts of these two servers add up from test to test.
    void initTestCase() {
        // A: the address the listener has; B: another server, on another port.
        a_ = std::make_unique<WebServer>();
        b_ = std::make_unique<WebServer>();
        silent_ = bindLoopback(SOCK_STREAM, &silentPort_);  // takes connections, never answers
        // Binding a socket and closing it at once yields a port number on which nothing listens,
        // so a connection to it is refused.
        int closedPort = 0;
        ::close(bindLoopback(SOCK_STREAM, &closedPort));
        for (const auto& s : {a_.get(), b_.get()}) {
            s->answer("/stream", kAudio);
        }
        for (int status : {301, 302, 303, 307, 308}) {
            a_->redirect("/r" + std::to_string(status), status, b_->url("/stream"));
        }
        // Taken relative to /relative, this must become /stream?x=1: "sub/.." cancels out and the
        // query stays.
        a_->redirect("/relative", 302, "sub/../stream?x=1");
        a_->answer("/stream?x=1", kAudio);
        a_->redirect("/two", 302, "/r307");
        // One leg of the loop is a relative address and the other a full one, so the loop shows
        // only when addresses are compared after they are resolved.
        a_->redirect("/loop", 302, "/loop2");
        a_->redirect("/loop2", 307, a_->url("/loop"));
        a_->redirect("/self", 302, "/self");
        // /chain0 to /chain11 each lead to the next, and the last to /stream. Starting at /chainN
        // takes 12 - N redirects: eleven from /chain1, ten from /chain2.
        for (int i = 0; i < 12; ++i) {
            a_->redirect("/chain" + std::to_string(i), 302,
                         i == 11 ? "/stream" : "/chain" + std::to_string(i + 1));
        }
        a_->redirect("/ftp", 302, "ftp://127.0.0.1/stream");
        a_->redirect("/tls-closed", 302, "https://127.0.0.1:" + std::to_string(closedPort) + "/");
        // This is the server's own plain HTTP port: the connection is made and it is the TLS
        // handshake that fails, unlike /tls-closed, where no connection comes about.
        a_->redirect("/tls-on-plain", 302, "https://127.0.0.1:" + std::to_string(a_->port()) + "/");
        a_->redirect("/silent", 302, "http://127.0.0.1:" + std::to_string(silentPort_) + "/");
        a_->answer("/forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n");
        // No answer is set up for /missing on the other server, and the row below expects NotFound
        // from it.
        a_->redirect("/to-missing", 301, b_->url("/missing"));
        // Listener accounts: "/members" wants u:pw (dTpwdw== in base64).
        a_->answer("/members", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n");
        a_->redirect("/members-moved", 302, "/stream");
        a_->redirect("/members-elsewhere", 302, b_->url("/stream"));
    }
    // The silent socket stays open until all tests are done, since /silent points to its port for
    // the whole run.
    void cleanupTestCase() { ::close(silent_); }

    // Where each address leads: "B" or "A" for the stream on that server, or the
    // failure.
    void redirects_data() {
        QTest::addColumn<QString>("path");
        // The first letter names the server and the rest is the path. An empty value means that
        // the opening must fail.
        QTest::addColumn<QString>("endsAt");
        // Compared only when endsAt is empty; rows that reach a stream carry Dropped as a filler.
        QTest::addColumn<FailureKind>("failure");
        for (const char* s : {"301", "302", "303", "307", "308"}) {
            QTest::newRow(s) << QString("/r") + s << "B/stream" << FailureKind::Dropped;
        }
        QTest::newRow("relative, with dot segments") << "/relative"
                                                     << "A/stream?x=1" << FailureKind::Dropped;
        QTest::newRow("two hops") << "/two"
                                  << "B/stream" << FailureKind::Dropped;
        // Eleven redirects: one more than an opening follows.
        QTest::newRow("eleven redirects") << "/chain1"
                                          << "" << FailureKind::TooManyRedirects;
        QTest::newRow("ten redirects") << "/chain2"
                                       << "A/stream" << FailureKind::Dropped;
        QTest::newRow("a loop") << "/loop"
                                << "" << FailureKind::RedirectLoop;
        QTest::newRow("to itself") << "/self"
                                   << "" << FailureKind::RedirectLoop;
        QTest::newRow("to an unknown scheme") << "/ftp"
                                              << "" << FailureKind::UnknownAddress;
        QTest::newRow("to https, port closed") << "/tls-closed"
                                               << "" << FailureKind::Refused;
        QTest::newRow("to https on a plain server") << "/tls-on-plain"
                                                    << "" << FailureKind::TlsFailed;
        QTest::newRow("forbidden") << "/forbidden"
                                   << "" << FailureKind::Forbidden;
        QTest::newRow("to a page that is gone") << "/to-missing"
                                                << "" << FailureKind::NotFound;
    }
    void redirects() {
        QFETCH(QString, path);
        QFETCH(QString, endsAt);
        QFETCH(FailureKind, failure);
        engine::AbortSignal abort;
        // A new table for each row, so a 301 or 308 met in one row cannot shorten the way in
        // another.
        engine::PermanentRedirects permanent;
        engine::OpenContext context(abort, {}, {}, &permanent);
        FailureKind got = FailureKind::Dropped;
        const auto url = engine::parseUrl(a_->url(path.toStdString()));
        QVERIFY(url);
        engine::Opened opened = engine::openHttp(*url, context, engine::Deadline::in(5000, abort),
                                                 engine::Expect::Station, &got);
        if (endsAt.isEmpty()) {
            QVERIFY(!opened.station);
            QCOMPARE(got, failure);
            return;
        }
        QVERIFY2(opened.station, engine::failureName(got));
        // The opened address must be the one after the last redirect, not the one asked for.
        // "B/stream" stands for the address of /stream on b_, port included.
        const WebServer& server = endsAt[0] == 'A' ? *a_ : *b_;
        QCOMPARE(engine::toString(opened.url), server.url(endsAt.mid(1).toStdString()));
    }

    // A login in the address goes to its host, follows redirects on that host
    // and never goes to another; a 401 is a reason of its own.
    void loginsGoToTheirHostAlone_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("server");  // where the stream was asked for: A or B
        QTest::addColumn<bool>("loginSent");
        // %1 is the port of the first server, known only at run time and filled in by the test
        // body.
        QTest::newRow("to its host") << "http://u:pw@127.0.0.1:%1/stream"
                                     << "A" << true;
        QTest::newRow("redirect on the same host") << "http://u:pw@127.0.0.1:%1/members-moved"
                                                   << "A" << true;
        QTest::newRow("redirect to another server") << "http://u:pw@127.0.0.1:%1/members-elsewhere"
                                                    << "B" << false;
        QTest::newRow("no login") << "http://127.0.0.1:%1/stream"
                                  << "A" << false;
    }
    void loginsGoToTheirHostAlone() {
        QFETCH(QString, address);
        QFETCH(QString, server);
        QFETCH(bool, loginSent);
        engine::AbortSignal abort;
        engine::OpenContext context(abort, {}, {}, nullptr);
        FailureKind got = FailureKind::Dropped;
        const auto url = engine::parseUrl(address.arg(a_->port()).toStdString());
        QVERIFY(url);
        auto opened = engine::openHttp(*url, context, engine::Deadline::in(5000, abort),
                                       engine::Expect::Station, &got);
        QVERIFY2(opened.station, engine::failureName(got));
        // Every row ends in a request for /stream, so the last one seen on the expected server
        // belongs to this row and not to an earlier one.
        const std::string request = (server == "A" ? *a_ : *b_).lastRequest("/stream");
        QCOMPARE(request.find("Authorization: Basic dTpwdw==\r\n") != std::string::npos, loginSent);
        // "pw" is also found inside dTpwdw==, so when no login may be sent this rules out both the
        // plain password and its encoded form, anywhere in the request.
        QVERIFY(request.find("pw") == std::string::npos || loginSent);
    }

    // /members answers 401 whatever it is sent, so a missing login and a wrong one must both end
    // in StationAuth.
    void aStationThatWantsAPassword() {
        engine::AbortSignal abort;
        for (const char* login : {"", "u:wrong@"}) {
            engine::OpenContext context(abort, {}, {}, nullptr);
            FailureKind got = FailureKind::Dropped;
            const auto url = engine::parseUrl("http://" + std::string(login) + "127.0.0.1:" +
                                              std::to_string(a_->port()) + "/members");
            auto opened = engine::openHttp(*url, context, engine::Deadline::in(5000, abort),
                                           engine::Expect::Station, &got);
            QVERIFY(!opened.station);
            QCOMPARE(got, FailureKind::StationAuth);
        }
    }

    // A permanent redirect is remembered for the rest of the Listen: the next
    // opening goes straight to its target. A temporary one is asked again.
    void permanentRedirectsAreRemembered() {
        engine::AbortSignal abort;
        // Lives longer than the contexts below. Each opening gets a new context, so what the
        // second one knows of the first comes from this table.
        engine::PermanentRedirects permanent;
        for (const char* path : {"/r301", "/r308", "/r302"}) {
            // The servers are shared and other tests ask for the same paths, so the check below
            // uses the difference and not the total.
            const int before = a_->requests(path);
            for (int i = 0; i < 2; ++i) {
                engine::OpenContext context(abort, {}, {}, &permanent);
                FailureKind got = FailureKind::Dropped;
                const auto opened = engine::openHttp(*engine::parseUrl(a_->url(path)), context,
                                                     engine::Deadline::in(5000, abort),
                                                     engine::Expect::Station, &got);
                QVERIFY(opened.station);
            }
            const bool isPermanent = std::string(path) != "/r302";
            // With /r301 the second opening skips the redirect and the count grows by 1; with
            // /r302 both openings ask and it grows by 2.
            QCOMPARE(a_->requests(path) - before, isPermanent ? 1 : 2);
        }
    }

    // A hop to a server that never answers ends at the opening's deadline, and at
    // once when the listener pauses.
    void aSilentHopEndsAtTheDeadlineOrTheAbort() {
        engine::AbortSignal abort;
        engine::OpenContext context(abort, {}, {}, nullptr);
        FailureKind got = FailureKind::Dropped;
        QElapsedTimer t;
        t.start();
        auto opened =
            engine::openHttp(*engine::parseUrl(a_->url("/silent")), context,
                             engine::Deadline::in(800, abort), engine::Expect::Station, &got);
        QVERIFY(!opened.station);
        QCOMPARE(got, FailureKind::Stalled);
        // The wait must last the 800 ms, with 10 ms of slack below for clock rounding, and must
        // not run on much past them.
        QVERIFY2(t.elapsed() >= 790 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));

        // Raised from another thread, because openHttp blocks this one. The deadline is five
        // seconds this time, so an end within 400 ms can come only from the signal.
        std::thread pause([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            abort.raise();
        });
        t.restart();
        opened = engine::openHttp(*engine::parseUrl(a_->url("/silent")), context,
                                  engine::Deadline::in(5000, abort), engine::Expect::Station, &got);
        // Joined before the checks: a failing QVERIFY returns at once, and destroying a thread
        // that is still joinable ends the program.
        pause.join();
        QVERIFY(!opened.station);
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

    void trail_data() {
        QTest::addColumn<QStringList>("hops");
        QTest::addColumn<QString>("last");  // what following the last hop says
        QTest::newRow("new addresses") << QStringList{"a", "b", "c"} << "follow";
        QTest::newRow("back to the first") << QStringList{"a", "b", "a"} << "loop";
        QTest::newRow("back to the middle") << QStringList{"a", "b", "c", "b"} << "loop";
        // The starting address and eleven hops, twelve entries in all. Removing the last one below
        // leaves ten hops, the most that are followed.
        QStringList eleven{"a"};
        for (int i = 1; i <= 11; ++i) {
            eleven << QString::number(i);
        }
        QTest::newRow("the eleventh redirect") << eleven << "too many";
        eleven.removeLast();
        QTest::newRow("the tenth redirect") << eleven << "follow";
    }
    void trail() {
        QFETCH(QStringList, hops);
        QFETCH(QString, last);
        // The starting address counts as visited, which is why a, b, a is a loop on the second
        // hop.
        RedirectTrail trail(hops.first().toStdString());
        RedirectTrail::Step step = RedirectTrail::Step::Follow;
        for (int i = 1; i < hops.size(); ++i) {
            if (i < hops.size() - 1) {
                // Each hop before the last must be followed, so a loop or a limit reported too
                // early fails here and not in the final comparison.
                QCOMPARE(trail.follow(hops[i].toStdString()), RedirectTrail::Step::Follow);
            } else {
                step = trail.follow(hops[i].toStdString());
            }
        }
        const QString said = step == RedirectTrail::Step::Follow ? "follow"
                             : step == RedirectTrail::Step::Loop ? "loop"
                                                                 : "too many";
        QCOMPARE(said, last);
    }

    // Playlists and segments asked one after another go over one connection,
    // bodies framed by their length or in chunks.
    void aSteadyStreamUsesOneConnection() {
        WebServer web;
        web.answer("/live.m3u8", kept(kPlaylist, "application/vnd.apple.mpegurl"), Then::StayOpen);
        web.answer("/s.ts", kept(QByteArray(3000, 's')), Then::StayOpen);
        // Two chunks, the second with an extension after its size, then a trailer. The reader must
        // take the trailer and its blank line too, or they would stand in front of the next answer
        // on this connection.
        web.answer("/c.ts",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n",
                   Then::StayOpen);
        Reusing r;
        for (int i = 0; i < 10; ++i) {
            // Rounds 0, 3, 6 and 9 ask for the playlist, 1, 5 and 7 for /s.ts, and 2, 4 and 8 for
            // /c.ts, so each kind of framing is followed by another.
            const bool playlist = i % 3 == 0;
            const char* path = playlist ? "/live.m3u8" : i % 2 ? "/s.ts" : "/c.ts";
            const Fetched f =
                fetchWhole(web.url(path), r.context, playlist ? Expect::Station : Expect::Anything);
            QVERIFY2(f.ok, engine::failureName(f.failure));
            QCOMPARE(f.body, playlist ? kPlaylist.toStdString()
                             : i % 2  ? std::string(3000, 's')
                                      : std::string("helloabc"));
        }
        QCOMPARE(web.connections(), 1);
        QCOMPARE(web.requests("/live.m3u8") + web.requests("/s.ts") + web.requests("/c.ts"), 10);
    }

    // Whether an answer's connection is kept for the next request: only when
    // its body came whole by its own framing and the server keeps it open.
    void reuse_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("stayOpen");  // what the server does after it
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reused");
        QTest::newRow("HTTP/1.1, length")
            << kept("0123456789") << true << QByteArray("0123456789") << true;
        // The body ends with the headers: the first read already gives 0, and the connection must
        // still be kept.
        QTest::newRow("HTTP/1.1, length 0") << kept("") << true << QByteArray() << true;
        QTest::newRow("HTTP/1.1, chunked")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "A\r\n0123456789\r\n0\r\n\r\n")
            << true << QByteArray("0123456789") << true;
        // HTTP/1.0 closes after an answer unless told otherwise, so it is the keep-alive header
        // that allows the reuse; the row without it expects none.
        QTest::newRow("HTTP/1.0, keep-alive, length")
            << QByteArray(
                   "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\n"
                   "abc")
            << true << QByteArray("abc") << true;
        QTest::newRow("HTTP/1.1, Connection: close")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc")
            << false << QByteArray("abc") << false;
        QTest::newRow("HTTP/1.0, length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc") << false
            << QByteArray("abc") << false;
        QTest::newRow("HTTP/1.1, ended by the close")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nabc") << false << QByteArray("abc") << false;
        // Three bytes of the promised hundred arrive. The fetch still succeeds with those three,
        // but the connection must not be kept.
        QTest::newRow("HTTP/1.1, length, cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc") << false
            << QByteArray("abc") << false;
        // The chunk is whole but the closing chunk of size 0 is absent, so the body did not end by
        // its own framing.
        QTest::newRow("HTTP/1.1, chunked, cut short")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n")
            << false << QByteArray("abc") << false;
        // What follows the body is no answer to anything asked: the connection
        // is out of step.
        QTest::newRow("HTTP/1.1, bytes past the length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef") << true
            << QByteArray("abc") << false;
    }
    void reuse() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, stayOpen);
        QFETCH(QByteArray, body);
        QFETCH(bool, reused);
        WebServer web;
        web.answer("/seg", answer, stayOpen ? Then::StayOpen : Then::Close);
        Reusing r;
        // The second fetch takes the kept connection out of the pool and puts it back, so the pool
        // holds one after both rounds; without reuse it stays empty and the server counts two
        // connections.
        for (int i = 0; i < 2; ++i) {
            const Fetched f = fetchWhole(web.url("/seg"), r.context, Expect::Anything);
            QVERIFY2(f.ok, engine::failureName(f.failure));
            QCOMPARE(f.body, body.toStdString());
            QCOMPARE(r.pool.idle(), size_t(reused ? 1 : 0));
        }
        QCOMPARE(web.connections(), reused ? 1 : 2);
        QCOMPARE(web.requests("/seg"), 2);
    }

    // The server closes a connection while it is idle: the next request goes
    // on a new one, whole, and the one after that keeps to it.
    void aConnectionClosedWhileIdleIsReplaced() {
        WebServer web;
        web.answer("/s.ts", kept(QByteArray(5000, 'x')), Then::StayOpen);
        web.answer("/live.m3u8", kept(kPlaylist, "application/vnd.apple.mpegurl"), Then::StayOpen);
        Reusing r;
        QVERIFY(fetchWhole(web.url("/s.ts"), r.context, Expect::Anything).ok);
        // The client can be done with the body before the server counts the connection as idle.
        // Without this wait dropIdle() might find nothing to close.
        QTRY_VERIFY_WITH_TIMEOUT(web.idle() == 1, 10000);
        web.dropIdle();
        Fetched f = fetchWhole(web.url("/s.ts"), r.context, Expect::Anything);
        QVERIFY2(f.ok, engine::failureName(f.failure));
        QCOMPARE(f.body, std::string(5000, 'x'));
        QCOMPARE(web.connections(), 2);
        // A playlist, the same way.
        QTRY_VERIFY_WITH_TIMEOUT(web.idle() == 1, 10000);
        web.dropIdle();
        f = fetchWhole(web.url("/live.m3u8"), r.context, Expect::Station);
        QVERIFY2(f.ok, engine::failureName(f.failure));
        QCOMPARE(f.body, kPlaylist.toStdString());
        QCOMPARE(web.connections(), 3);
        // Nothing was dropped since the playlist came, so this request uses the third connection
        // and the count stays at 3.
        f = fetchWhole(web.url("/s.ts"), r.context, Expect::Anything);
        QVERIFY(f.ok);
        QCOMPARE(web.connections(), 3);
        // Three fetches of /s.ts gave three requests: the one sent on the closed connection did
        // not reach the server as a second copy.
        QCOMPARE(web.requests("/s.ts"), 3);
    }

    // An answer begun on a kept connection and then cut off is not asked for
    // again: only a request that got nothing back is.
    void aPartAnswerIsNotAskedAgain() {
        WebServer web;
        web.answer("/a.ts", kept("abc"), Then::StayOpen);
        web.answer("/half.ts", "HTTP/1.1 200 OK\r\nContent-Le");
        Reusing r;
        // Leaves a kept connection behind, so the next request goes out on it and not on a new
        // one.
        QVERIFY(fetchWhole(web.url("/a.ts"), r.context, Expect::Anything).ok);
        const Fetched f = fetchWhole(web.url("/half.ts"), r.context, Expect::Anything);
        QVERIFY(!f.ok);
        QCOMPARE(f.failure, FailureKind::Dropped);
        // One request and one connection together show that nothing was sent a second time,
        // neither on the old connection nor on a new one.
        QCOMPARE(web.requests("/half.ts"), 1);
        QCOMPARE(web.connections(), 1);
    }

    // An attempt keeps a bounded number of hosts looked up; past the bound a
    // host is looked up again whenever asked for, and still reached.
    void lookedUpHostsAreBounded() {
        engine::AbortSignal abort;
        engine::OpenContext context(abort, {}, {}, nullptr);
        // A numeric address yields exactly one result, so every lookup can be checked the same
        // way, including those past the bound.
        for (int i = 1; i <= 40; ++i) {
            std::vector<sockaddr_storage> addresses;
            FailureKind failure = FailureKind::Dropped;
            QVERIFY(engine::lookUp("127.0.0." + std::to_string(i), context,
                                   engine::Deadline::in(5000, abort), &addresses, &failure));
            QCOMPARE(addresses.size(), size_t(1));
        }
        // Holds as long as the bound is at most the 40 hosts asked for above; a higher
        // kMostHostsKept needs a longer loop.
        QCOMPARE(context.lookedUp.size(), engine::kMostHostsKept);
    }

    // A remembered loop of permanent redirects ends rather than spinning.
    void rememberedRedirectsEnd() {
        engine::PermanentRedirects p;
        p.remember("a", "b");
        p.remember("b", "c");
        QCOMPARE(p.resolve("a"), std::string("c"));
        // An address with no redirect remembered leads to itself.
        QCOMPARE(p.resolve("x"), std::string("x"));
        p.remember("c", "a");
        // With the loop closed, any of its three addresses will do: what matters is that resolve()
        // returns.
        const std::string at = p.resolve("a");
        QVERIFY(at == "a" || at == "b" || at == "c");
    }

  private:
    std::unique_ptr<WebServer> a_;
    std::unique_ptr<WebServer> b_;
    int silent_ = -1;
    int silentPort_ = 0;
};

// Runs the tests under a QCoreApplication, without a GUI; the waits for an idle connection process
// its events.
QTEST_GUILESS_MAIN(StationOpenerTest)
#include "station_opener_test.moc"
