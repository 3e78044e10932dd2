#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <string>

#include "../web_server.h"
#include "engine/station/hls_station.h"

using engine::FailureKind;
using engine::HlsStation;

namespace {

QByteArray segment(char fill, int size = 3000) {
    return QByteArray("HTTP/1.0 200 OK\r\nContent-Type: video/mp2t\r\n\r\n") +
           QByteArray(size, fill);
}

const QByteArray kMissing = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// A live media playlist of `count` segments /s<first>.ts ..., each of `seconds`.
QByteArray media(int first, int count, int seconds = 2, const char* before = "") {
    QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:" + QByteArray::number(seconds) +
                      "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + "\n";
    for (int i = first; i < first + count; ++i) {
        text += before;
        text += "#EXTINF:" + QByteArray::number(seconds) + ",\ns" + QByteArray::number(i) + ".ts\n";
    }
    return text;
}

// What a listener's thread does: reads until `want` bytes came, or a failure
// other than a stall, or the deadline.
struct Reading {
    std::string bytes;
    int stalls = 0;
    int boundaries = 0;
    FailureKind failure = FailureKind::Dropped;
    bool failed = false;
};

Reading readUntil(HlsStation& hls, size_t want, int deadlineMs) {
    Reading r;
    QElapsedTimer t;
    t.start();
    uint8_t buffer[4096];
    while (r.bytes.size() < want && t.elapsed() < deadlineMs) {
        const int n = hls.read(buffer, sizeof buffer, 100);
        if (n > 0) {
            r.bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
        } else if (n == 0) {
            if (!hls.nextSegment()) {
                break;
            }
            ++r.boundaries;
        } else if (hls.failure() == FailureKind::Stalled) {
            ++r.stalls;
        } else {
            r.failed = true;
            r.failure = hls.failure();
            break;
        }
    }
    return r;
}

struct Listen {
    explicit Listen(WebServer& web, engine::HlsTimes times = {},
                    const std::string& path = "/live.m3u8")
        : context(abort, {}, {}, &permanent) {
        hls = std::make_unique<HlsStation>(context, *engine::parseUrl(web.url(path)), times);
    }
    bool start(const QByteArray& playlist, FailureKind* failure) {
        return hls->start(playlist.toStdString(), engine::Deadline::in(5000, abort), failure);
    }
    engine::AbortSignal abort;
    engine::PermanentRedirects permanent;
    engine::OpenContext context;
    std::unique_ptr<HlsStation> hls;
};

}  // namespace

class HlsStationTest : public QObject {
    Q_OBJECT
  private slots:
    // The segments are fetched before the demuxer asks for them, and go out in
    // order, each whole.
    void fetchesAheadOfTheReads() {
        WebServer web;
        for (int i = 0; i < 3; ++i) {
            web.answer("/s" + std::to_string(i) + ".ts", segment(char('a' + i)));
        }
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", media(0, 3));
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 3), &failure));
        QTRY_VERIFY2_WITH_TIMEOUT(web.requests("/s2.ts") == 1,
                                  "the last segment was not fetched before any read", 10000);
        const Reading r = readUntil(*listen.hls, 9000, 10000);
        QCOMPARE(r.bytes, std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c'));
        QCOMPARE(web.requests("/s0.ts"), 1);
    }

    // What is fetched ahead is bounded, whatever the playlist offers: with room
    // for about two segments, the third waits for the reads.
    void whatIsAheadIsBounded() {
        WebServer web;
        for (int i = 0; i < 20; ++i) {
            web.answer("/s" + std::to_string(i) + ".ts", segment('x', 100000));
        }
        web.text("/live.m3u8", "application/vnd.apple.mpegurl",
                 media(0, 20, 2) + "#EXT-X-ENDLIST\n");
        engine::HlsTimes times;
        times.ahead.mostBytes = 150000;
        Listen listen(web, times);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 20, 2) + "#EXT-X-ENDLIST\n", &failure));
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/s1.ts") == 1, 10000);
        QTest::qWait(500);  // time for a fetch that should not happen
        QCOMPARE(web.requests("/s2.ts"), 0);
        // Reading makes room, and the next one comes.
        const Reading r = readUntil(*listen.hls, 150000, 10000);
        QVERIFY(r.bytes.size() >= size_t(150000));
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/s2.ts") == 1, 10000);
    }

    // The newest segment answers 404 for its first second (a CDN lists it
    // before every node has it): it is asked for again, the reads only stall
    // meanwhile, and its bytes follow. The stream is not ended by it.
    void aMissingNewestSegmentIsAskedForAgain() {
        WebServer web;
        web.answer("/s0.ts", segment('a'));
        web.answer("/s1.ts", kMissing);
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", media(0, 2));
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 2), &failure));
        Reading r = readUntil(*listen.hls, 3000, 10000);
        QCOMPARE(r.bytes, std::string(3000, 'a'));
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/s1.ts") >= 1, 10000);
        r = readUntil(*listen.hls, 1, 600);
        QVERIFY(!r.failed);
        QVERIFY(r.stalls > 0);
        QCOMPARE(listen.hls->silenceReason(), FailureKind::NotFound);
        web.answer("/s1.ts", segment('b'));
        r = readUntil(*listen.hls, 3000, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QCOMPARE(r.bytes, std::string(3000, 'b'));
        QVERIFY(web.requests("/s1.ts") >= 2);
        QCOMPARE(listen.hls->silenceReason(), FailureKind::Stalled);
    }

    // A segment that cannot be had while a later one is listed and little is
    // fetched ahead: asking again would leave the sound to run dry, so it is
    // passed over at once and the next one plays.
    void aSegmentThatNeverComesIsPassedOver() {
        WebServer web;
        web.answer("/s0.ts", segment('a'));
        web.answer("/s2.ts", segment('c'));
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", media(0, 3, 1));
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 3, 1), &failure));
        const Reading r = readUntil(*listen.hls, 6000, 15000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QCOMPARE(r.bytes, std::string(3000, 'a') + std::string(3000, 'c'));
        QCOMPARE(web.requests("/s1.ts"), 1);
    }

    // A discontinuity: the bytes before it end a stream of their own.
    void aDiscontinuityEndsAStreamOfItsOwn() {
        WebServer web;
        web.answer("/s0.ts", segment('a'));
        web.answer("/s1.ts", segment('b'));
        QByteArray text = media(0, 1) + "#EXT-X-DISCONTINUITY\n#EXTINF:2,\ns1.ts\n#EXT-X-ENDLIST\n";
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", text);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(text, &failure));
        const Reading r = readUntil(*listen.hls, 6000, 10000);
        QCOMPARE(r.bytes, std::string(3000, 'a') + std::string(3000, 'b'));
        QCOMPARE(r.boundaries, 1);
        // Then the end of the list ends the stream.
        uint8_t byte = 0;
        QCOMPARE(listen.hls->read(&byte, 1, 1000), 0);
        QVERIFY(!listen.hls->nextSegment());
    }

    // Pause while a segment is on its way (a server that never ends it): the
    // reads end at once, and the station lets its thread go at once too.
    void pauseEndsEverythingAtOnce() {
        WebServer web;
        web.stream("/s0.ts", QByteArray(4000, 'm'));
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", media(0, 1, 6));
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 1, 6), &failure));
        QVERIFY(!readUntil(*listen.hls, 20000, 10000).failed);
        QElapsedTimer t;
        t.start();
        listen.abort.raise();
        uint8_t buffer[65536];
        while (listen.hls->read(buffer, sizeof buffer, 5000) > 0) {
        }
        listen.hls.reset();
        QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed()) + " ms"));
    }

    // A live stream's playlist reloads and segments, one after another, go
    // over the connection the first of them opened: ten segments and as many
    // reloads, as the playlist moves on.
    void aLiveStreamKeepsItsConnection() {
        WebServer web;
        const auto kept = [](const QByteArray& type, const QByteArray& body) {
            return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const auto list = [&](int first) {
            web.answer("/live.m3u8", kept("application/vnd.apple.mpegurl", media(first, 3, 1)),
                       WebServer::Then::StayOpen);
        };
        for (int i = 0; i < 10; ++i) {
            web.answer("/s" + std::to_string(i) + ".ts",
                       kept("video/mp2t", QByteArray(3000, char('a' + i))),
                       WebServer::Then::StayOpen);
        }
        list(0);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(media(0, 3, 1), &failure));
        Reading r = readUntil(*listen.hls, 9000, 10000);
        QCOMPARE(r.bytes, std::string(3000, 'a') + std::string(3000, 'b') + std::string(3000, 'c'));
        for (int i = 3; i < 10; ++i) {
            list(i - 2);
            r = readUntil(*listen.hls, 3000, 10000);
            QVERIFY2(!r.failed, engine::failureName(r.failure));
            QCOMPARE(r.bytes, std::string(3000, char('a' + i)));
        }
        QVERIFY(web.requests("/live.m3u8") >= 7);
        QVERIFY2(web.connections() <= 2, qPrintable(QString::number(web.connections())));
    }

    // A stream with keys is not one the radio plays.
    void keysAreNotPlayed() {
        WebServer web;
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(!listen.start(media(0, 2, 2, "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n"), &failure));
        QCOMPARE(failure, FailureKind::Encrypted);
    }
};

QTEST_GUILESS_MAIN(HlsStationTest)
#include "hls_station_test.moc"
