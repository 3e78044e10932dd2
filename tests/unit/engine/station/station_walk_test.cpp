#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../web_server.h"
#include "engine/station/station_walk.h"

using engine::FailureKind;

Q_DECLARE_METATYPE(FailureKind)

namespace {

// Takes what the walk found and says how it went: the stream whose first
// bytes are "good" plays, any other fails as not a stream.
class FakePlayer : public engine::StreamPlayer {
  public:
    std::vector<std::string> handed;  // the first bytes of each stream
    std::vector<std::string> notes;

    FailureKind playStation(engine::StationReader& station, const engine::Deadline&,
                            bool* played) override {
        char bytes[4] = {};
        const int n = station.read(reinterpret_cast<uint8_t*>(bytes), 4, 1000);
        handed.emplace_back(bytes, n > 0 ? static_cast<size_t>(n) : 0);
        *played = handed.back() == "good";
        return *played ? FailureKind::Dropped : FailureKind::NotAStream;
    }
    FailureKind playUrl(const std::string& url, const engine::Deadline&, bool*) override {
        handed.push_back(url);
        return FailureKind::Refused;
    }
    void note(const std::string& text) override { notes.push_back(text); }
};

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
        QTest::newRow("every entry fails: the most telling reason")
            << "/all-fail.m3u" << false << FailureKind::NotFound << QStringList{"junk", "junk"};
        QTest::newRow("a playlist of playlists")
            << "/nested.pls" << true << FailureKind::Dropped << QStringList{"junk", "junk", "good"};
        QTest::newRow("a playlist naming itself ends")
            << "/self.m3u" << false << FailureKind::NotAStream << QStringList{};
        QTest::newRow("an entry of a form the radio does not know")
            << "/named.m3u" << false << FailureKind::UnknownAddress << QStringList{};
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

    // A playlist that names itself is read once per level, four times in all.
    void selfNamingPlaylistIsReadToTheDepthOnly() {
        const int before = web_->requests("/self.m3u");
        engine::AbortSignal abort;
        FakePlayer player;
        engine::StationWalk walk(abort, {}, player);
        bool played = false;
        walk.attempt(web_->url("/self.m3u"), &played);
        QCOMPARE(web_->requests("/self.m3u") - before, 4);
        const auto entries =
            std::count_if(player.notes.begin(), player.notes.end(),
                          [](const std::string& n) { return n.starts_with("playlist entry"); });
        QCOMPARE(entries, 3);
    }

    // Nothing is tried once the listener has paused.
    void abortedWalkTriesNothing() {
        engine::AbortSignal abort;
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
