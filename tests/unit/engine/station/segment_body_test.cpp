/*
 * Feeds bodies to engine::SegmentBody in pieces and compares what it writes out with the expected
 * bytes. body() calls take() until the input runs out or the range is complete, checks complete(),
 * and then calls end(), after which the output must be whole. The range is cut before decryption,
 * as the row with other bytes around the encrypted ones shows.
 */
#include <QTest>
#include <optional>
#include <string>

#include "engine/station/segment_body.h"

using engine::AesCbcDecryptor;
using engine::ByteRange;
using engine::SegmentBody;

Q_DECLARE_METATYPE(std::optional<ByteRange>)

namespace {

// Made by `openssl enc -aes-128-cbc` (its own AES, not the one the radio uses)
// from bytes (i * 37 + 11) & 0xFF: 45 bytes in three blocks, and 32 bytes with
// a whole block of padding after them.
const QByteArray kKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// The third block holds the last 13 bytes and three of padding.
const QByteArray k45 = QByteArray::fromHex(
    "f9cf35905947cde981c2c2072550f3d7db7e4f81406a74ee68ba4b58d1ef25ca"
    "d4f572ad51d211c401c3ac85c27f22af");
// Its first two blocks equal those of k45, since the key, the IV and the first 32 clear bytes are
// the same.
const QByteArray k32 = QByteArray::fromHex(
    "f9cf35905947cde981c2c2072550f3d7db7e4f81406a74ee68ba4b58d1ef25ca"
    "e3333720dff2ca27fb289eb0f632ffac");

// Works the clear bytes out instead of storing them: byte 0 is 11, byte 1 is 48, and byte 7 is 270
// & 0xFF = 14.
QByteArray clear(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        out[i] = char((i * 37 + 11) & 0xFF);
    }
    return out;
}

// std::copy checks no bounds, so bytes must not be longer than a Block. The key and the IV are 16
// bytes each.
AesCbcDecryptor::Block block(const QByteArray& bytes) {
    AesCbcDecryptor::Block b{};
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

}  // namespace

class SegmentBodyTest : public QObject {
    Q_OBJECT
  private slots:
    // A body fed in pieces of each size: what comes out, and whether the range
    // was complete.
    void body_data() {
        QTest::addColumn<std::optional<ByteRange>>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("whole");  // the body ended, rather than being cut short
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<bool>("complete");
        // Empty means no range was asked for; complete() then stays false even when the whole body
        // has come.
        const std::optional<ByteRange> all;
        QTest::newRow("the whole resource") << all << 200 << false << QByteArray("abcdef") << 1
                                            << true << QByteArray("abcdef") << false;
        QTest::newRow("206: the body is the range")
            << std::optional(ByteRange{10, 4}) << 206 << false << QByteArray("wxyz") << 3 << true
            << QByteArray("wxyz") << true;
        QTest::newRow("206 with more than was asked: the range's length")
            << std::optional(ByteRange{10, 4}) << 206 << false << QByteArray("wxyz!!") << 6 << true
            << QByteArray("wxyz") << true;
        // Bytes 3 to 6 are wanted, so in pieces of two the range starts in the middle of the
        // second piece and ends in the middle of the fourth.
        QTest::newRow("200: the range cut from the whole file")
            << std::optional(ByteRange{3, 4}) << 200 << false << QByteArray("0123456789") << 2
            << true << QByteArray("3456") << true;
        QTest::newRow("200: a range past the file's end")
            << std::optional(ByteRange{8, 4}) << 200 << false << QByteArray("0123456789") << 4
            << true << QByteArray("89") << false;
        // Sizes below, at and above the 16-byte block, and all 48 bytes at once: block borders
        // must not depend on piece borders.
        for (const int piece : {1, 7, 16, 17, 48}) {
            QTest::addRow("encrypted, in pieces of %d", piece)
                << all << 200 << true << k45 << piece << true << clear(45) << false;
        }
        QTest::newRow("encrypted, a whole block of padding")
            << all << 200 << true << k32 << 5 << true << clear(32) << false;
        // 40 bytes are two blocks and 8 bytes over. The body did not end, so the second block is
        // not the last one and is not searched for padding.
        QTest::newRow("encrypted, cut short: whole blocks, no padding taken off")
            << all << 200 << true << k45.left(40) << 9 << false << clear(32) << false;
        // The last clear byte is (31 * 37 + 11) & 0xFF = 134, which is no padding length from 1 to
        // 16, so the block stays whole.
        QTest::newRow("encrypted, no padding at its end: the last block as it is")
            << all << 200 << true << k32.left(32) << 32 << true << clear(32) << false;
        QTest::newRow("encrypted, not whole blocks: the part dropped")
            << all << 200 << true << k45.left(40) << 8 << true << clear(32) << false;
        // The range skips the five bytes of "head!" and covers the 48 encrypted ones. It counts as
        // complete by those 48, though 45 come out.
        QTest::newRow("encrypted, cut from the whole file")
            << std::optional(ByteRange{5, 48}) << 200 << true << "head!" + k45 + "tail" << 3 << true
            << clear(45) << true;
    }
    void body() {
        QFETCH(std::optional<ByteRange>, range);
        QFETCH(int, status);
        QFETCH(bool, encrypted);
        QFETCH(QByteArray, body);
        QFETCH(int, piece);
        QFETCH(bool, whole);
        QFETCH(QByteArray, out);
        QFETCH(bool, complete);
        SegmentBody segment(range, status,
                            encrypted ? AesCbcDecryptor::make(block(kKey), block(kIv)) : nullptr);
        std::string got;
        for (qsizetype at = 0; at < body.size() && !segment.complete(); at += piece) {
            const QByteArray part = body.mid(at, piece);
            segment.take(part.constData(), static_cast<size_t>(part.size()), &got);
        }
        // Checked before end(), so the bytes taken must be enough to complete the range.
        QCOMPARE(segment.complete(), complete);
        segment.end(whole, &got);
        QCOMPARE(QByteArray::fromStdString(got).toHex(), out.toHex());
    }
};

QTEST_APPLESS_MAIN(SegmentBodyTest)
#include "segment_body_test.moc"
