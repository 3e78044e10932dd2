#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "../web_server.h"
#include "engine/station/redirect_trail.h"
#include "engine/station/station_opener.h"

using engine::FailureKind;
using engine::RedirectTrail;

Q_DECLARE_METATYPE(FailureKind)

namespace {

const QByteArray kAudio =
    "HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\nOggS" + QByteArray(2000, '\x11');

}  // namespace

class StationOpenerTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A: the address the listener has; B: another server, on another port.
        a_ = std::make_unique<WebServer>();
        b_ = std::make_unique<WebServer>();
        silent_ = bindLoopback(SOCK_STREAM, &silentPort_);  // takes connections, never answers
        int closedPort = 0;
        ::close(bindLoopback(SOCK_STREAM, &closedPort));
        for (const auto& s : {a_.get(), b_.get()}) {
            s->answer("/stream", kAudio);
        }
        for (int status : {301, 302, 303, 307, 308}) {
            a_->redirect("/r" + std::to_string(status), status, b_->url("/stream"));
        }
        a_->redirect("/relative", 302, "sub/../stream?x=1");
        a_->answer("/stream?x=1", kAudio);
        a_->redirect("/two", 302, "/r307");
        a_->redirect("/loop", 302, "/loop2");
        a_->redirect("/loop2", 307, a_->url("/loop"));
        a_->redirect("/self", 302, "/self");
        for (int i = 0; i < 12; ++i) {
            a_->redirect("/chain" + std::to_string(i), 302,
                         i == 11 ? "/stream" : "/chain" + std::to_string(i + 1));
        }
        a_->redirect("/ftp", 302, "ftp://127.0.0.1/stream");
        a_->redirect("/tls-closed", 302, "https://127.0.0.1:" + std::to_string(closedPort) + "/");
        a_->redirect("/tls-on-plain", 302, "https://127.0.0.1:" + std::to_string(a_->port()) + "/");
        a_->redirect("/silent", 302, "http://127.0.0.1:" + std::to_string(silentPort_) + "/");
        a_->answer("/forbidden", "HTTP/1.1 403 Forbidden\r\n\r\n");
        a_->redirect("/to-missing", 301, b_->url("/missing"));
    }
    void cleanupTestCase() { ::close(silent_); }

    // Where each address leads: "B" or "A" for the stream on that server, or the
    // failure.
    void redirects_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("endsAt");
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
        const WebServer& server = endsAt[0] == 'A' ? *a_ : *b_;
        QCOMPARE(engine::toString(opened.url), server.url(endsAt.mid(1).toStdString()));
    }

    // A permanent redirect is remembered for the rest of the Listen: the next
    // opening goes straight to its target. A temporary one is asked again.
    void permanentRedirectsAreRemembered() {
        engine::AbortSignal abort;
        engine::PermanentRedirects permanent;
        for (const char* path : {"/r301", "/r308", "/r302"}) {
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
        QVERIFY2(t.elapsed() >= 790 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));

        std::thread pause([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            abort.raise();
        });
        t.restart();
        opened = engine::openHttp(*engine::parseUrl(a_->url("/silent")), context,
                                  engine::Deadline::in(5000, abort), engine::Expect::Station, &got);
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
        RedirectTrail trail(hops.first().toStdString());
        RedirectTrail::Step step = RedirectTrail::Step::Follow;
        for (int i = 1; i < hops.size(); ++i) {
            if (i < hops.size() - 1) {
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

    // A remembered loop of permanent redirects ends rather than spinning.
    void rememberedRedirectsEnd() {
        engine::PermanentRedirects p;
        p.remember("a", "b");
        p.remember("b", "c");
        QCOMPARE(p.resolve("a"), std::string("c"));
        QCOMPARE(p.resolve("x"), std::string("x"));
        p.remember("c", "a");
        const std::string at = p.resolve("a");
        QVERIFY(at == "a" || at == "b" || at == "c");
    }

  private:
    std::unique_ptr<WebServer> a_;
    std::unique_ptr<WebServer> b_;
    int silent_ = -1;
    int silentPort_ = 0;
};

QTEST_GUILESS_MAIN(StationOpenerTest)
#include "station_opener_test.moc"
