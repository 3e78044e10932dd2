#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <QElapsedTimer>
#include <QRegularExpression>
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

QByteArray answer(const QByteArray& body, const QByteArray& type = "application/octet-stream") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n\r\n" + body;
}

// Bytes no two segments share, so that a segment out of place shows.
QByteArray clearBytes(int seed, int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        out[i] = char((i * 7 + seed * 131 + i / 256) & 0xFF);
    }
    return out;
}

// AES-128-CBC with PKCS#7 padding, as a packager encrypts a segment.
QByteArray encrypted(const QByteArray& clear, const QByteArray& key, const QByteArray& iv) {
    const int pad = 16 - clear.size() % 16;
    QByteArray bytes = clear + QByteArray(pad, char(pad));
    gnutls_cipher_hd_t cipher = nullptr;
    gnutls_datum_t k{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())), 16};
    gnutls_datum_t v{reinterpret_cast<unsigned char*>(const_cast<char*>(iv.data())), 16};
    if (gnutls_cipher_init(&cipher, GNUTLS_CIPHER_AES_128_CBC, &k, &v) < 0) {
        return {};
    }
    gnutls_cipher_encrypt(cipher, bytes.data(), static_cast<size_t>(bytes.size()));
    gnutls_cipher_deinit(cipher);
    return bytes;
}

// A media sequence number as the IV it stands for: 16 bytes, big-endian.
QByteArray sequenceIv(int n) {
    QByteArray iv(16, '\0');
    iv[14] = char((n >> 8) & 0xFF);
    iv[15] = char(n & 0xFF);
    return iv;
}

// What a server answers to a request for part of `file`: a 206 with the range
// asked for when it honours Range, else a 200 with the whole file.
QByteArray partOf(const std::string& request, const QByteArray& file, bool honours) {
    const auto m = QRegularExpression("\r\nRange: bytes=(\\d+)-(\\d+)\r\n")
                       .match(QString::fromStdString(request));
    if (!honours || !m.hasMatch()) {
        return "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
               QByteArray::number(file.size()) + "\r\n\r\n" + file;
    }
    const qsizetype first = m.captured(1).toLongLong();
    const qsizetype last = m.captured(2).toLongLong();
    const QByteArray part = file.mid(first, last - first + 1);
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp2t\r\nContent-Range: bytes " +
           QByteArray::number(first) + "-" + QByteArray::number(last) + "/" +
           QByteArray::number(file.size()) +
           "\r\nContent-Length: " + QByteArray::number(part.size()) + "\r\n\r\n" + part;
}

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

    // AES-128 as packagers write it: a key with an IV in the tag, then a new
    // key without one (the sequence number is the IV). Each segment comes out
    // exactly as it was before it was encrypted, and each key is fetched once.
    void anAes128StreamIsDecrypted() {
        WebServer web;
        const QByteArray key1 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray key2 = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");
        const QByteArray iv = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
        web.answer("/k1.bin", answer(key1));
        web.answer("/keys/k2.bin", answer(key2));
        // Lengths around the block's: one short of it, a whole number of blocks
        // (a whole block of padding), and one over.
        const int sizes[] = {3007, 4096, 2049, 1};
        QByteArray text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:40\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k1.bin\",IV=0xA1A2A3A4A5A6A7A8A9AAABACADAEAFB0\n";
        std::string clear;
        for (int i = 0; i < 4; ++i) {
            const int n = 40 + i;
            if (i == 2) {
                text += "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k2.bin\"\n";
            }
            text += "#EXTINF:2,\ns" + QByteArray::number(n) + ".ts\n";
            const QByteArray bytes = clearBytes(n, sizes[i]);
            clear += bytes.toStdString();
            web.answer(
                "/s" + std::to_string(n) + ".ts",
                answer(i < 2 ? encrypted(bytes, key1, iv) : encrypted(bytes, key2, sequenceIv(n))));
        }
        text += "#EXT-X-ENDLIST\n";
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", text);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY2(listen.start(text, &failure), engine::failureName(failure));
        const Reading r = readUntil(*listen.hls, clear.size() + 1, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QCOMPARE(r.bytes.size(), clear.size());
        QVERIFY(r.bytes == clear);
        QCOMPARE(web.requests("/k1.bin"), 1);
        QCOMPARE(web.requests("/keys/k2.bin"), 1);
    }

    // A key that cannot be had, or that is no key, is a reason of its own,
    // given at once; keys of another kind are not played.
    void keysThatCannotBeUsed_data() {
        QTest::addColumn<QByteArray>("keyAnswer");  // empty: the server has no key
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<FailureKind>("failure");
        QTest::newRow("a key that is missing")
            << QByteArray() << QByteArray("AES-128") << FailureKind::KeyUnavailable;
        QTest::newRow("a key of 15 bytes")
            << answer(QByteArray(15, 'k')) << QByteArray("AES-128") << FailureKind::KeyUnavailable;
        QTest::newRow("a key of 17 bytes")
            << answer(QByteArray(17, 'k')) << QByteArray("AES-128") << FailureKind::KeyUnavailable;
        QTest::newRow("a web page instead of a key")
            << answer(QByteArray("<html>sign in</html>").repeated(100), "text/html")
            << QByteArray("AES-128") << FailureKind::KeyUnavailable;
        QTest::newRow("SAMPLE-AES")
            << answer(QByteArray(16, 'k')) << QByteArray("SAMPLE-AES") << FailureKind::Encrypted;
    }
    void keysThatCannotBeUsed() {
        QFETCH(QByteArray, keyAnswer);
        QFETCH(QByteArray, method);
        QFETCH(FailureKind, failure);
        WebServer web;
        if (!keyAnswer.isEmpty()) {
            web.answer("/k", keyAnswer);
        }
        web.answer("/s0.ts", segment('a'));
        web.answer("/s1.ts", segment('b'));
        Listen listen(web);
        FailureKind why{};
        QVERIFY(
            !listen.start(media(0, 2, 2, "#EXT-X-KEY:METHOD=" + method + ",URI=\"k\"\n"), &why));
        QCOMPARE(why, failure);
        QCOMPARE(web.requests("/s0.ts"), 0);
    }

    // A key that goes missing while the stream plays: its segments are passed
    // over, and the silence they leave has the key for its reason.
    void aKeyThatGoesMissingLater() {
        WebServer web;
        const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        web.answer("/k1", answer(key));
        web.answer("/s0.ts", answer(encrypted(clearBytes(0, 1000), key, sequenceIv(0))));
        web.answer("/s1.ts", answer(encrypted(clearBytes(1, 1000), key, sequenceIv(1))));
        const QByteArray text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
            "#EXTINF:2,\ns0.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:2,\ns1.ts\n";
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", text);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(text, &failure));
        Reading r = readUntil(*listen.hls, 1000, 10000);
        QVERIFY(r.bytes == clearBytes(0, 1000).toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/k2") >= 1, 10000);
        r = readUntil(*listen.hls, 1, 600);
        QVERIFY(!r.failed);
        QCOMPARE(listen.hls->silenceReason(), FailureKind::KeyUnavailable);
        QCOMPARE(web.requests("/s1.ts"), 0);
    }

    // Segments that are parts of one file (EXT-X-BYTERANGE), after an init
    // section that is its first part: each asked for with a Range request; a
    // server that sends the whole file instead has the part cut from it.
    void byteRanges_data() {
        QTest::addColumn<bool>("honours");
        QTest::newRow("a server that honours Range") << true;
        QTest::newRow("a server that ignores Range") << false;
    }
    void byteRanges() {
        QFETCH(bool, honours);
        WebServer web;
        const QByteArray file = clearBytes(7, 100 + 3000 + 2000 + 2500);
        web.answerWith(
            "/all.ts", [&](const std::string& request) { return partOf(request, file, honours); },
            WebServer::Then::StayOpen);
        const QByteArray text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"all.ts\",BYTERANGE=\"100@0\"\n"
            "#EXT-X-BYTERANGE:3000\n#EXTINF:2,\nall.ts\n"
            "#EXT-X-BYTERANGE:2000@3100\n#EXTINF:2,\nall.ts\n"
            "#EXT-X-BYTERANGE:2500\n#EXTINF:2,\nall.ts\n#EXT-X-ENDLIST\n";
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", text);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(text, &failure));
        const Reading r = readUntil(*listen.hls, 100000, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        // The init section, then each part once, in order: nothing repeated.
        QVERIFY(r.bytes == file.toStdString());
        QCOMPARE(web.requests("/all.ts"), 4);
        QVERIFY2(
            web.lastRequest("/all.ts").find("\r\nRange: bytes=5100-7599\r\n") != std::string::npos,
            web.lastRequest("/all.ts").c_str());
    }

    // An encrypted segment that is part of a file: the part is cut first, then
    // decrypted with the sequence number as its IV.
    void anEncryptedByteRange() {
        WebServer web;
        const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        web.answer("/k", answer(key));
        const QByteArray first = encrypted(clearBytes(1, 1500), key, sequenceIv(5));
        const QByteArray second = encrypted(clearBytes(2, 1700), key, sequenceIv(6));
        const QByteArray file = first + second;
        web.answerWith("/one.ts",
                       [&](const std::string& request) { return partOf(request, file, false); });
        const QByteArray text =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:5\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-BYTERANGE:" +
            QByteArray::number(first.size()) +
            "@0\n#EXTINF:2,\none.ts\n#EXT-X-BYTERANGE:" + QByteArray::number(second.size()) +
            "\n#EXTINF:2,\none.ts\n#EXT-X-ENDLIST\n";
        web.text("/live.m3u8", "application/vnd.apple.mpegurl", text);
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(text, &failure));
        const Reading r = readUntil(*listen.hls, 100000, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QVERIFY(r.bytes == (clearBytes(1, 1500) + clearBytes(2, 1700)).toStdString());
    }

    // The media sequence jumps while the stream plays: forward past the window
    // (the stream joins again three target durations from the end, not a
    // window behind live), then back to low numbers under a new encoder's
    // segments (followed, joined the same way, not taken for an old copy).
    void sequenceJumps() {
        WebServer web;
        const auto named = [](const char* prefix, int first, int count) {
            QByteArray text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int i = first; i < first + count; ++i) {
                text += "#EXTINF:1,\n" + QByteArray(prefix) + QByteArray::number(i) + ".ts\n";
            }
            return text;
        };
        const auto serve = [&](const char* prefix, int first, int count, char fill) {
            for (int i = first; i < first + count; ++i) {
                web.answer("/" + std::string(prefix) + std::to_string(i) + ".ts",
                           segment(fill, 1000));
            }
            web.text("/live.m3u8", "application/vnd.apple.mpegurl", named(prefix, first, count));
        };
        serve("s", 0, 3, 'a');
        Listen listen(web);
        FailureKind failure{};
        QVERIFY(listen.start(named("s", 0, 3), &failure));
        Reading r = readUntil(*listen.hls, 3000, 10000);
        QCOMPARE(r.bytes, std::string(3000, 'a'));

        serve("s", 100, 10, 'b');
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/s109.ts") == 1, 10000);
        r = readUntil(*listen.hls, 3000, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QCOMPARE(r.bytes, std::string(3000, 'b'));
        QCOMPARE(r.boundaries, 1);  // the demuxer opens again where the stream is joined
        QCOMPARE(web.requests("/s106.ts"), 0);
        QCOMPARE(web.requests("/s107.ts"), 1);

        // The new encoder's numbers overlap those the last load listed.
        serve("new", 104, 10, 'c');
        QTRY_VERIFY_WITH_TIMEOUT(web.requests("/new113.ts") == 1, 10000);
        r = readUntil(*listen.hls, 3000, 10000);
        QVERIFY2(!r.failed, engine::failureName(r.failure));
        QCOMPARE(r.bytes, std::string(3000, 'c'));
        QCOMPARE(web.requests("/new110.ts"), 0);
        QCOMPARE(web.requests("/new111.ts"), 1);
    }
};

QTEST_GUILESS_MAIN(HlsStationTest)
#include "hls_station_test.moc"
