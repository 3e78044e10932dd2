#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/decoder/stream_decoder.h"

using engine::StreamDecoder;

namespace {

// One second of a tone in Ogg, made by the ffmpeg program with the given
// comments.
QByteArray oggLink(const QString& dir, const QString& codec, int hz, const QStringList& comments) {
    const QString file = QString("%1/%2-%3.ogg").arg(dir, codec).arg(hz);
    QStringList arguments = {
        "-v",   "error", "-y", "-f", "lavfi", "-i", QString("sine=frequency=%1:duration=1").arg(hz),
        "-c:a", codec};
    for (const QString& comment : comments) {
        arguments << "-metadata" << comment;
    }
    arguments << "-f"
              << "ogg" << file;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What playing `bytes` through the decoder shows: each title as it comes, and
// how many seconds of sound were decoded.
struct Heard {
    QStringList titles;
    double seconds = 0;
    bool ended = false;
};

Heard play(const QByteArray& bytes) {
    Heard heard;
    engine::AbortSignal abort;
    StreamDecoder decoder;
    qsizetype at = 0;
    const auto read = [&](uint8_t* buffer, int size) {
        const auto n = static_cast<int>(std::min<qsizetype>(size, bytes.size() - at));
        std::memcpy(buffer, bytes.constData() + at, static_cast<size_t>(n));
        at += n;
        return n;
    };
    engine::FailureKind failure = engine::FailureKind::Dropped;
    if (!decoder.openBytes(read, nullptr, engine::Deadline::in(5000, abort), &failure)) {
        return heard;
    }
    heard.titles << QString::fromStdString(decoder.title());
    uint64_t serial = decoder.titleSerial();
    std::vector<int16_t> pcm;
    for (;;) {
        const StreamDecoder::Next next = decoder.next(&pcm, &failure);
        if (next != StreamDecoder::Next::Sound) {
            heard.ended = next == StreamDecoder::Next::End;
            break;
        }
        if (decoder.titleSerial() != serial) {
            serial = decoder.titleSerial();
            heard.titles << QString::fromStdString(decoder.title());
        }
    }
    heard.seconds = static_cast<double>(pcm.size()) / engine::kOutputFormat.channels /
                    engine::kOutputFormat.sampleRate;
    return heard;
}

}  // namespace

// A chained Ogg stream (as an Icecast Ogg mount sends one: a new link, with
// comments of its own, for each programme) shows each link's title as it comes.
class StreamDecoderTest : public QObject {
    Q_OBJECT
  private slots:
    void chainedOggShowsEachLinksTitle_data() {
        QTest::addColumn<QString>("codec");
        QTest::newRow("Vorbis") << "libvorbis";
        QTest::newRow("Opus") << "libopus";
        QTest::newRow("FLAC") << "flac";
    }
    void chainedOggShowsEachLinksTitle() {
        QFETCH(QString, codec);
        QTemporaryDir dir;
        const QByteArray first = oggLink(dir.path(), codec, 440, {"title=First", "artist=Band"});
        const QByteArray second = oggLink(dir.path(), codec, 660, {"title=Second"});
        const QByteArray third = oggLink(dir.path(), codec, 880, {"title=Third", "artist=Other"});
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
        const Heard heard = play(first + second + third);
        QCOMPARE(heard.titles, (QStringList{"Band - First", "Second", "Other - Third"}));
        // Every link plays: the titles come with the sound, not instead of it.
        QVERIFY(heard.ended);
        QVERIFY2(heard.seconds > 2.8 && heard.seconds < 3.2,
                 qPrintable(QString::number(heard.seconds)));
    }

    // One link alone has its title from the start, and no change.
    void oneLinkHasOneTitle() {
        QTemporaryDir dir;
        const QByteArray only = oggLink(dir.path(), "libvorbis", 440, {"title=Only"});
        QVERIFY(!only.isEmpty());
        QCOMPARE(play(only).titles, QStringList{"Only"});
    }
};

QTEST_GUILESS_MAIN(StreamDecoderTest)
#include "stream_decoder_test.moc"
