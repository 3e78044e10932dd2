/*
 * Checks how the length of an MPEG audio frame is worked out from its four header bytes, and how a
 * frame start is found in a stream joined at an arbitrary point. The made-up streams are chained
 * from `frame`, which asks the engine's own mpegFrameLength for the size, so the sync rows rest on
 * the frameLength rows being right. The last test walks a stream encoded by ffmpeg instead.
 */
#include <QProcess>
#include <QTest>

#include <set>

#include "engine/reader/id3.h"
#include "engine/reader/mpeg_sync.h"

using engine::MpegSync;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes, 418 with padding.
const QByteArray kMp3Header("\xFF\xFB\x90\x00", 4);
// 144 * 128000 / 44100 is 417.96, cut to 417; bit 0x02 of the third byte adds the padding byte.
const QByteArray kMp3PaddedHeader("\xFF\xFB\x92\x00", 4);
// The same at 48 kHz: another stream's header, 384 bytes.
const QByteArray kMp3At48k("\xFF\xFB\x94\x00", 4);

// The pointer carries no length, so `header` must hold at least four bytes.
size_t lengthOf(const QByteArray& header) {
    return engine::mpegFrameLength(reinterpret_cast<const unsigned char*>(header.constData()));
}

// A frame of `header`'s length, its body silent (no byte there looks like a header).
QByteArray frame(const QByteArray& header) {
    // `header` has to be a valid one: a length of 0 would make the body size -4.
    return header + QByteArray(int(lengthOf(header)) - 4, '\0');
}

QString described(const MpegSync& s) {
    switch (s.result) {
        case MpegSync::Result::Found:
            return QStringLiteral("found %1").arg(s.offset);
        case MpegSync::Result::NeedMore:
            return "need more";
        case MpegSync::Result::NotMpeg:
            return "not mpeg";
    }
    return {};
}

}  // namespace

class MpegSyncTest : public QObject {
    Q_OBJECT
  private slots:
    void frameLength_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("length");  // 0: not a header
        QTest::newRow("MPEG-1 III 128k 44.1k") << kMp3Header << 417;
        QTest::newRow("padded") << kMp3PaddedHeader << 418;
        QTest::newRow("MPEG-1 III 320k 48k") << QByteArray("\xFF\xFB\xE4\x00", 4) << 960;
        QTest::newRow("MPEG-1 III 32k 32k, CRC") << QByteArray("\xFF\xFA\x18\x00", 4) << 144;
        QTest::newRow("MPEG-1 II 192k 48k") << QByteArray("\xFF\xFD\xA4\x00", 4) << 576;
        QTest::newRow("MPEG-1 I 384k 44.1k padded") << QByteArray("\xFF\xFF\xC2\x00", 4) << 420;
        // Layer III of MPEG-2 has half the samples per frame, so the factor is 72 and not 144: 72
        // * 64000 / 22050 gives 208.
        QTest::newRow("MPEG-2 III 64k 22.05k") << QByteArray("\xFF\xF3\x80\x00", 4) << 208;
        QTest::newRow("MPEG-2 II 160k 24k") << QByteArray("\xFF\xF5\xE4\x00", 4) << 960;
        QTest::newRow("MPEG-2 I 256k 16k") << QByteArray("\xFF\xF7\xE8\x00", 4) << 768;
        QTest::newRow("MPEG-2.5 III 8k 8k") << QByteArray("\xFF\xE3\x18\x00", 4) << 72;
        QTest::newRow("MPEG-2.5 II 160k 8k") << QByteArray("\xFF\xE5\xE8\x00", 4) << 2880;
        QTest::newRow("no sync") << QByteArray("\xFF\x7B\x90\x00", 4) << 0;
        QTest::newRow("sync in the wrong byte") << QByteArray("\x7F\xFB\x90\x00", 4) << 0;
        QTest::newRow("reserved version") << QByteArray("\xFF\xEB\x90\x00", 4) << 0;
        QTest::newRow("reserved layer") << QByteArray("\xFF\xF9\x90\x00", 4) << 0;
        // A free bit rate is legal, but the length cannot be worked out from such a header, so it
        // counts as none.
        QTest::newRow("free bit rate") << QByteArray("\xFF\xFB\x00\x00", 4) << 0;
        QTest::newRow("bad bit rate") << QByteArray("\xFF\xFB\xF0\x00", 4) << 0;
        QTest::newRow("reserved sample rate") << QByteArray("\xFF\xFB\x9C\x00", 4) << 0;
        QTest::newRow("reserved emphasis") << QByteArray("\xFF\xFB\x90\x02", 4) << 0;
        // ADTS shares the 12 sync bits; its layer bits are 00.
        QTest::newRow("ADTS") << QByteArray("\xFF\xF1\x50\x80", 4) << 0;
    }
    void frameLength() {
        QFETCH(QByteArray, header);
        QFETCH(int, length);
        QCOMPARE(int(lengthOf(header)), length);
    }

    void sync_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("result");
        const QByteArray two = frame(kMp3Header) + frame(kMp3PaddedHeader);
        // Four frames of 417, 418, 417 and 418 bytes, then a bare header that confirms the last.
        const QByteArray stream = two + two + kMp3Header;
        const QByteArray junk(100, 'j');
        QTest::newRow("at the start") << stream << 65536 << "found 0";
        QTest::newRow("joined mid-frame") << junk + stream << 65536 << "found 100";
        QByteArray falseSync = junk;
        // The planted header at 5 points 417 bytes on, to 422, which is in the silent body of the
        // first real frame. With no header there, it is dropped.
        falseSync.replace(5, 4, kMp3Header);
        QTest::newRow("a header-like pattern in the audio is passed over")
            << falseSync + stream << 65536 << "found 100";
        // The header at 0 is followed at 417 by one for 48 kHz, so the two are not taken as one
        // stream. From 417 the next lies 384 bytes on, at 801, and agrees.
        QTest::newRow("next header of another sample rate")
            << frame(kMp3Header) + frame(kMp3At48k) + frame(kMp3At48k) + kMp3At48k << 65536
            << "found 417";
        QTest::newRow("one frame, the next header cut")
            << frame(kMp3Header) + kMp3Header.left(3) << 65536 << "need more";
        QTest::newRow("header cut") << kMp3Header.left(3) << 65536 << "need more";
        QTest::newRow("empty") << QByteArray() << 65536 << "need more";
        QTest::newRow("text, less than the limit")
            << QByteArray("#EXTM3U\r\n") << 65536 << "need more";
        QTest::newRow("nothing within the limit") << QByteArray(5000, '\0') << 4096 << "not mpeg";
        // The limit applies to where a frame starts and is exclusive: offset 100 needs a limit of
        // 101. The header that confirms it lies at 517.
        QTest::newRow("frames begin past the limit") << junk + stream << 100 << "not mpeg";
        QTest::newRow("the second header may lie past the limit")
            << junk + stream << 101 << "found 100";
    }
    void sync() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(QString, result);
        QCOMPARE(described(engine::findMpegSync(bytes.toStdString(), size_t(limit))), result);
    }

    // An encoder's own stream, joined at every offset of its first frames: what is
    // found is where a frame truly begins.
    void encoderStream() {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a",
                                "libmp3lame", "-b:a", "128k", "-f", "mp3", "-"});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const std::string bytes = ffmpeg.readAllStandardOutput().toStdString();
        const auto tag = engine::id3TagLength(bytes);
        QVERIFY(tag && *tag > 0 && *tag < bytes.size());
        const std::string_view audio = std::string_view(bytes).substr(*tag);
        std::set<size_t> starts;
        for (size_t at = 0; at + 4 <= audio.size();) {
            const size_t length =
                engine::mpegFrameLength(reinterpret_cast<const unsigned char*>(audio.data() + at));
            // Besides checking the header, this keeps the loop from standing still on a length of
            // 0.
            QVERIFY(length > 0);
            starts.insert(at);
            at += length;
        }
        QVERIFY(starts.size() > 50);
        // The start of the sixth frame, so the joins below cover the first five; the check above
        // makes sure it exists.
        const size_t end = *std::next(starts.begin(), 5);
        for (size_t join = 0; join < end; ++join) {
            const MpegSync s = engine::findMpegSync(audio.substr(join));
            QCOMPARE(s.result, MpegSync::Result::Found);
            // The offset counts from the joined point, so `join` is added back before the lookup
            // among the true starts.
            QVERIFY2(starts.count(join + s.offset) == 1,
                     qPrintable(QStringLiteral("joined at %1, found %2").arg(join).arg(s.offset)));
        }
    }
};

QTEST_MAIN(MpegSyncTest)
#include "mpeg_sync_test.moc"
