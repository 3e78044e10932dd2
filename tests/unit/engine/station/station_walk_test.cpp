#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../web_server.h"
#include "engine/station/station_opener.h"
#include "engine/station/station_walk.h"

using engine::FailureKind;

Q_DECLARE_METATYPE(FailureKind)

namespace {

// Takes what the walk found and says how it went: the stream whose first
// bytes are "good" plays, any other fails as not a stream.
class FakePlayer : public engine::StreamPlayer {
  public:
    // playUrl adds the address itself here, so an unexpected call to it would show up in the
    // compared list too.
    std::vector<std::string> handed;  // the first bytes of each stream
    std::vector<std::string> notes;

    FailureKind playStation(engine::StationReader& station, const engine::Deadline&,
                            bool* played) override {
        char bytes[4] = {};
        // A failed read gives a negative count and is recorded as an empty string. The buffer has
        // no room for a terminator, so the string is built from the count.
        const int n = station.read(reinterpret_cast<uint8_t*>(bytes), 4, 1000);
        handed.emplace_back(bytes, n > 0 ? static_cast<size_t>(n) : 0);
        *played = handed.back() == "good";
        // Dropped together with *played true stands for a stream that played and then ended; the
        // rows that play expect the walk to return that same reason.
        return *played ? FailureKind::Dropped : FailureKind::NotAStream;
    }
    // Leaves *played untouched, so the caller's value stands.
    FailureKind playUrl(const std::string& url, const engine::Deadline&, bool*) override {
        handed.push_back(url);
        return FailureKind::Refused;
    }
    void note(const std::string& text) override { notes.push_back(text); }
};

// `first` should be four characters long, as that is all FakePlayer reads; the filler keeps the
// body from ending right after them.
QByteArray stream(const char* first) {
    return QByteArray("HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\n\r\n") + first +
           QByteArray(2000, '\x11');
}

}  // namespace

class StationWalkTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        web_ = std::make_unique<WebServer>();
        web_->answer("/good", stream("good"));
        web_->answer("/bad", stream("junk"));
        web_->answer("/missing", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        const auto list = [this](std::initializer_list<const char*> entries) {
            QByteArray body = "#EXTM3U\n";
            for (const char* e : entries) {
                body += QByteArray::fromStdString(web_->url(e)) + "\n";
            }
            return body;
        };
        web_->text("/dead-then-good.m3u", "audio/x-mpegurl", list({"/missing", "/good"}));
        web_->text("/all-fail.m3u", "audio/x-mpegurl", list({"/bad", "/missing", "/bad"}));
        web_->text("/self.m3u", "audio/x-mpegurl", list({"/self.m3u"}));
        web_->text("/nested.pls", "audio/x-scpls",
                   "[playlist]\nFile1=" + QByteArray::fromStdString(web_->url("/all-fail.m3u")) +
                       "\nFile2=" + QByteArray::fromStdString(web_->url("/dead-then-good.m3u")) +
                       "\nNumberOfEntries=2\n");
        web_->text("/named.m3u", "audio/x-mpegurl", "#EXTM3U\nftp://127.0.0.1/radio\n");
        web_->text("/dead-twice.m3u", "audio/x-mpegurl", list({"/gone", "/gone", "/good"}));
        // Addresses of MMS's kinds, on this server: its HTTP form is answered
        // here, its TCP form goes to the player.
        const std::string mms = "127.0.0.1:" + std::to_string(web_->port());
        web_->redirect("/to-mmsh", 302, "mmsh://" + mms + "/good");
        web_->redirect("/to-mms", 302, "mms://" + mms + "/good");
        web_->redirect("/to-mms-gone", 302, "mms://" + mms + "/mms-gone");
        web_->text("/mms-entry.m3u", "audio/x-mpegurl",
                   QByteArray::fromStdString("#EXTM3U\nmms://" + mms + "/mms-x\n"));
        web_->text("/mms-redirect-entry.m3u", "audio/x-mpegurl", list({"/to-mmsh"}));
    }

    // What each address leads to, which streams were handed over, and the
    // reason shown when nothing played.
    void walks_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("played");
        QTest::addColumn<FailureKind>("reason");
        QTest::addColumn<QStringList>("handed");
        QTest::newRow("a stream") << "/good" << true << FailureKind::Dropped << QStringList{"good"};
        QTest::newRow("a dead entry, then a good one")
            << "/dead-then-good.m3u" << true << FailureKind::Dropped << QStringList{"good"};
        // "Not found" says more about the station than "not a stream".
        // The second "/bad" is the first one again: it is not asked for twice.
        QTest::newRow("every entry fails: the most telling reason")
            << "/all-fail.m3u" << false << FailureKind::NotFound << QStringList{"junk"};
        QTest::newRow("a playlist of playlists")
            << "/nested.pls" << true << FailureKind::Dropped << QStringList{"junk", "good"};
        QTest::newRow("a playlist naming itself ends")
            << "/self.m3u" << false << FailureKind::NotAStream << QStringList{};
        QTest::newRow("an entry of a form the radio does not know")
            << "/named.m3u" << false << FailureKind::UnknownAddress << QStringList{};
        const QString tcp = QString("mmst://127.0.0.1:%1").arg(web_->port());
        QTest::newRow("a redirect to mmsh://")
            << "/to-mmsh" << true << FailureKind::Dropped << QStringList{"good"};
        QTest::newRow("a redirect to mms://, its HTTP form playing")
            << "/to-mms" << true << FailureKind::Dropped << QStringList{"good"};
        QTest::newRow("a redirect to mms://, then its TCP form")
            << "/to-mms-gone" << false << FailureKind::NotFound << QStringList{tcp + "/mms-gone"};
        QTest::newRow("an mms:// entry in its forms")
            << "/mms-entry.m3u" << false << FailureKind::NotFound << QStringList{tcp + "/mms-x"};
        QTest::newRow("an entry redirected to mmsh://")
            << "/mms-redirect-entry.m3u" << true << FailureKind::Dropped << QStringList{"good"};
    }
    void walks() {
        QFETCH(QString, path);
        QFETCH(bool, played);
        QFETCH(FailureKind, reason);
        QFETCH(QStringList, handed);
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        bool didPlay = false;
        const FailureKind said = walk.attempt(web_->url(path.toStdString()), &didPlay);
        QCOMPARE(didPlay, played);
        QCOMPARE(said, reason);
        QStringList got;
        for (const std::string& h : player.handed) {
            got << QString::fromStdString(h);
        }
        QCOMPARE(got, handed);
    }

    // A playlist that names itself is read once, its entry not again.
    void selfNamingPlaylistIsReadOnce() {
        const int before = web_->requests("/self.m3u");
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        bool played = false;
        walk.attempt(web_->url("/self.m3u"), &played);
        QCOMPARE(web_->requests("/self.m3u") - before, 1);
    }

    // A dead entry named twice is asked for once, in its forms too.
    void aDeadEntryIsAskedForOnce() {
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        bool played = false;
        const int before = web_->requests("/gone");
        QCOMPARE(walk.attempt(web_->url("/dead-twice.m3u"), &played), FailureKind::Dropped);
        QVERIFY(played);
        QCOMPARE(web_->requests("/gone") - before, 1);
        QCOMPARE(player.handed, std::vector<std::string>{"good"});
    }

    // A maze of playlists ends after a bounded number of requests, not after
    // every path through it: 64 playlists each naming all 64 (nested to the
    // depth a walk follows) would be 64 + 64² + 64³ readings, a playlist of 64
    // entries naming itself as many.
    void aMazeEndsAfterTheBudget_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("requests");
        QTest::newRow("64 playlists naming each other") << "/maze.m3u" << 32;
        QTest::newRow("64 entries naming their playlist") << "/self-64.m3u" << 1;
    }
    void aMazeEndsAfterTheBudget() {
        QFETCH(QString, path);
        QFETCH(int, requests);
        QByteArray maze = "#EXTM3U\n";
        QByteArray self = "#EXTM3U\n";
        for (int i = 0; i < 64; ++i) {
            maze += web_->url("/maze/" + std::to_string(i) + ".m3u") + "\n";
            self += web_->url("/self-64.m3u") + "\n";
        }
        web_->text("/maze.m3u", "audio/x-mpegurl", maze);
        for (int i = 0; i < 64; ++i) {
            web_->text("/maze/" + std::to_string(i) + ".m3u", "audio/x-mpegurl", maze);
        }
        web_->text("/self-64.m3u", "audio/x-mpegurl", self);
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        const int before = web_->connections();
        QElapsedTimer t;
        t.start();
        bool played = false;
        QCOMPARE(walk.attempt(web_->url(path.toStdString()), &played), FailureKind::NotAStream);
        QVERIFY(!played);
        QCOMPARE(web_->connections() - before, requests);
        QVERIFY(requests <= engine::kMostRequestsBeforeSound);
        // Each reading is quick here: what takes long is a walk without end.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // The next attempt has a budget of its own.
        QCOMPARE(walk.attempt(web_->url(path.toStdString()), &played), FailureKind::NotAStream);
        QCOMPARE(web_->connections() - before, 2 * requests);
    }

    // A permanent redirect takes the next attempt straight to its target, until
    // an attempt plays nothing: the one after asks the station's own address.
    void permanentRedirectsLastWhileTheyPlay() {
        web_->redirect("/moved", 301, web_->url("/new-home"));
        web_->answer("/new-home", stream("good"));
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        const auto attempt = [&] {
            bool played = false;
            walk.attempt(web_->url("/moved"), &played);
            return played;
        };
        const int before = web_->requests("/moved");
        QVERIFY(attempt());
        QVERIFY(attempt());
        QCOMPARE(web_->requests("/moved") - before, 1);
        web_->answer("/new-home", stream("junk"));
        QVERIFY(!attempt());
        QCOMPARE(web_->requests("/moved") - before, 1);
        web_->answer("/new-home", stream("good"));
        QVERIFY(attempt());
        QCOMPARE(web_->requests("/moved") - before, 2);
    }

    // A live stream's segments are asked for where its playlist names them,
    // whatever redirects were remembered: a CDN's 301 for a segment says
    // nothing about the next attempt's segments.
    void liveSegmentsTakeNoRememberedRedirect() {
        web_->text("/live.m3u8", "application/vnd.apple.mpegurl",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:2,\n"
                   "/segment.ts\n#EXT-X-ENDLIST\n");
        web_->redirect("/segment.ts", 301, web_->url("/segment-moved.ts"));
        web_->answer("/segment-moved.ts", stream("good"));
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        for (int i = 0; i < 2; ++i) {
            bool played = false;
            walk.attempt(web_->url("/live.m3u8"), &played);
            QVERIFY(played);
        }
        QCOMPARE(web_->requests("/segment.ts"), 2);
    }

    // Nothing is tried once the listener has paused.
    void abortedWalkTriesNothing() {
        engine::AbortSignal abort;
        // Raised before the walk exists, so not even the first address may lead to a stream. The
        // playlist does hold a good entry, which would play if the signal were ignored.
        abort.raise();
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        bool played = false;
        walk.attempt(web_->url("/dead-then-good.m3u"), &played);
        QVERIFY(!played);
        QVERIFY(player.handed.empty());
    }

  private:
    std::unique_ptr<WebServer> web_;
};

QTEST_GUILESS_MAIN(StationWalkTest)
#include "station_walk_test.moc"
