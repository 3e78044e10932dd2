/*
 * Checks engine::asfPacketSize, which takes the one fixed packet size out of the File Properties
 * Object of an ASF header. initTestCase has FFmpeg encode one second of a sine and keeps the start
 * of that file in real_, which the later slots read. The free functions build small headers by
 * hand, with sizes that may be false. The slots go through the free packetSize with a table of
 * cases, then with real_ cut at each length, then with real_ damaged at random.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "engine/reader/asf_header.h"

namespace {

const QByteArray kHeaderGuid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
const QByteArray kFilePropertiesGuid = QByteArray::fromHex("A1DCAB8C47A9CF118EE400C00C205365");
const QByteArray kOtherGuid = QByteArray::fromHex("9107DCB7B7A9CF118EE600C00C205365");

QByteArray le(uint64_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out += char(value >> (8 * i));
    }
    return out;
}

// A size of 0 stands for the true one, 24 bytes of GUID and size field plus the body. Another
// value is written as given, even if it is false, so a declared size of 0 cannot be made here.
QByteArray object(const QByteArray& guid, const QByteArray& body, uint64_t size = 0) {
    return guid + le(size != 0 ? size : uint64_t(24 + body.size()), 8) + body;
}

// The body is 68 zero bytes and three 4-byte fields, so the object takes 104 bytes, with minimum
// at offset 92 and maximum at 96.
QByteArray fileProperties(uint32_t minimum, uint32_t maximum) {
    // file id, file size, creation date, packets, play and send duration, preroll, flags
    QByteArray body(16 + 8 * 6 + 4, '\0');
    return object(kFilePropertiesGuid, body + le(minimum, 4) + le(maximum, 4) + le(128000, 4));
}

// The head is 30 bytes: 24 from object(), a 4-byte count and two single bytes. The count stays 2
// even where one child is passed, and such headers are still expected to give a size.
QByteArray header(const QByteArray& children, uint64_t size = 0) {
    const QByteArray body = le(2, 4) + char(1) + char(2) + children;
    return object(kHeaderGuid, body, size);
}

std::optional<uint32_t> packetSize(const QByteArray& bytes) {
    // An exact copy on the heap, so that a read past the end is a read past the
    // allocation (and a sanitizer sees it).
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return engine::asfPacketSize(copy.data(), copy.size());
}

// Needs at least 24 bytes: the size is in bytes 16 to 23, lowest first, so 1E 02 and six zeros
// give 0x021E, or 542.
uint64_t headerObjectSize(const QByteArray& bytes) {
    uint64_t size = 0;
    for (int i = 7; i >= 0; --i) {
        size = size << 8 | uint8_t(bytes[16 + i]);
    }
    return size;
}

}  // namespace

class AsfHeaderTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QByteArray real_;  // the header of a file FFmpeg wrote, with the Data Object's head

  private slots:
    // QtTest runs this before the other slots and their data functions, so real_ can be a row of
    // the table. If a check here fails, the other slots are not run.
    void initTestCase() {
        const QString file = dir_.filePath("a.asf");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a",
                                "wmav2", "-b:a", "128k", "-f", "asf", file});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.size() > 100);
        real_ = bytes.left(int(headerObjectSize(bytes)) + 50);
    }

    void packetSize_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");  // -1: none
        const QByteArray other = object(kOtherGuid, QByteArray(22, 'x'));
        const QByteArray props = fileProperties(3200, 3200);

        QTest::newRow("written by FFmpeg") << real_ << 3200;
        QTest::newRow("after another object") << header(other + props) << 3200;
        QTest::newRow("first object") << header(props + other) << 3200;
        QTest::newRow("the Data Object's head may follow")
            << header(props) + QByteArray(50, 'd') << 3200;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("another GUID") << kOtherGuid + header(props).mid(16) << -1;
        QTest::newRow("no File Properties Object") << header(other) << -1;
        // The byte lost is the last of the bit rate, so both packet sizes are still there; the
        // header is refused because its declared size passes the end.
        QTest::newRow("cut short") << header(other + props).chopped(1) << -1;
        QTest::newRow("header size past the end") << header(props, 1000) << -1;
        QTest::newRow("header size 2^64-1") << header(props, ~uint64_t{0}) << -1;
        // The smallest head is 30 bytes, so 29 would end inside it.
        QTest::newRow("header size below its own head") << header(props, 29) << -1;
        // object() would turn a 0 into the true size, so the GUID is kept and eight zero bytes are
        // put after it by hand.
        QTest::newRow("child size 0 (would never advance)")
            << header(object(kOtherGuid, {}, 0).left(16) + le(0, 8) + props) << -1;
        // The child starts at offset 30, and 30 plus this size wraps round to 29 in 64 bits, so a
        // bounds check that adds the two would let it pass.
        QTest::newRow("child size 2^64-1")
            << header(kOtherGuid + le(~uint64_t{0}, 8) + props) << -1;
        QTest::newRow("child size past the header")
            << header(kOtherGuid + le(500, 8) + props) << -1;
        // With a body of 60 bytes the object ends at 84, before the packet sizes at 92 and 96.
        QTest::newRow("File Properties Object too small")
            << header(object(kFilePropertiesGuid, QByteArray(60, '\0'))) << -1;
        QTest::newRow("packet size 0") << header(fileProperties(0, 0)) << -1;
        QTest::newRow("packets of varying size") << header(fileProperties(3200, 4096)) << -1;
        QTest::newRow("packet larger than a chunk can carry")
            << header(fileProperties(1 << 20, 1 << 20)) << -1;
        QTest::newRow("largest packet a chunk can carry")
            << header(fileProperties(65536, 65536)) << 65536;
    }
    void packetSize() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        // The :: is needed, because inside the class the slot of the same name hides the free
        // function.
        const auto got = ::packetSize(bytes);
        QCOMPARE(got.has_value(), expected >= 0);
        if (got) {
            QCOMPARE(int(*got), expected);
        }
    }

    void everyTruncationOfARealHeader() {
        // real_ runs 50 bytes past the Header Object, so the loop covers both sides of the limit:
        // one byte less than objectSize gives nothing, and objectSize to objectSize + 50 give a
        // size.
        const uint64_t objectSize = headerObjectSize(real_);
        for (int length = 0; length <= real_.size(); ++length) {
            const auto got = ::packetSize(real_.left(length));
            QVERIFY2(got.has_value() == (uint64_t(length) >= objectSize),
                     qPrintable(QString::number(length)));
        }
    }

    void damagedHeadersNeverCrash() {
        // Sizes and GUIDs damaged at random, and the header cut anywhere: the
        // answer may be anything sane, but never a read outside the bytes.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = real_;
            const int flips = 1 + int(random.bounded(4));
            for (int i = 0; i < flips; ++i) {
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            // bounded() leaves out its upper limit; the + 1 lets the whole header stay uncut in
            // some rounds.
            bytes.truncate(int(random.bounded(bytes.size() + 1)));
            const auto got = ::packetSize(bytes);
            QVERIFY(!got || (*got > 0 && *got <= 65536));
        }
    }
};

QTEST_APPLESS_MAIN(AsfHeaderTest)
#include "asf_header_test.moc"
