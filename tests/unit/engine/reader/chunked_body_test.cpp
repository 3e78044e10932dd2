/*
 * Checks ChunkedBody, which takes HTTP chunked framing off a body as it arrives. Each row of the
 * table gives the bytes, the body expected, how the reader stops and how many bytes it leaves.
 * feed() runs a fresh reader over the bytes until it reports an event or the input runs out, and
 * bodies() does this once with all the bytes in one piece, then again with many different cuts
 * that must give the same Result. A last slot calls the reader directly, with separate output and
 * after the end.
 */
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/reader/chunked_body.h"

using engine::ChunkedBody;

namespace {

// What came out of the reader: the body, how it stopped ("ended", "broken",
// "more": the input ran out) and how many bytes it took.
struct Result {
    QByteArray body;
    QString end;
    int used = 0;
};

// None becomes "more" because feed() stops on it only when the input is used up. An event added
// without a case here would also read as "more".
QString endOf(ChunkedBody::Event event) {
    switch (event) {
        case ChunkedBody::Event::Ended:
            return "ended";
        case ChunkedBody::Event::Broken:
            return "broken";
        case ChunkedBody::Event::None:
            break;
    }
    return "more";
}

// Feeds `bytes` in pieces of `piece()` bytes, each decoded in place where the
// body so far ends, as the station's reader does in its input buffer.
Result feed(const QByteArray& bytes, const std::function<int()>& piece) {
    // The output never gets ahead of the input taken, so decoded <= at, and a piece of at most
    // bytes.size() - at bytes copied to base + decoded stays inside the buffer.
    ChunkedBody reader;
    QByteArray buffer(bytes.size(), '\0');
    auto* base = reinterpret_cast<uint8_t*>(buffer.data());
    int decoded = 0;
    int at = 0;
    while (at < bytes.size() && reader.event() == ChunkedBody::Event::None) {
        const int n = std::min(piece(), int(bytes.size()) - at);
        // Input and output start at the same address, so decoding may overwrite the piece. With
        // one-byte pieces of "4\r\nWiki", the three bytes of the size line each land on base[0] in
        // turn, then 'W' stays there and decoded becomes 1.
        std::memcpy(base + decoded, bytes.constData() + at, size_t(n));
        size_t used = 0;
        decoded += int(reader.decode(base + decoded, size_t(n), base + decoded, &used));
        // Only what was taken is counted; a rest is copied again from bytes in the next round. The
        // loop needs progress: piece() must give at least 1, and decode() must take a byte or set
        // an event.
        at += int(used);
    }
    return {buffer.left(decoded), endOf(reader.event()), at};
}

}  // namespace

class ChunkedBodyTest : public QObject {
    Q_OBJECT
  private slots:
    void bodies_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("end");
        // For a broken body the byte that breaks it counts as taken. In "four\r\nWiki", 10 bytes
        // long, 'f' is a hex digit and 'o' is refused, so 2 are taken and 8 left. A size line that
        // is too long breaks at its 257th byte, even where that is the LF that would have ended
        // it.
        QTest::addColumn<int>("left");  // bytes after the body, not taken

        // In the first row the last chunk of data has size B, 11 bytes, and starts with two CRLFs.
        // They are data and must come out, not be taken for the end of the body.
        const QByteArray wiki = "Wikipedia in\r\n\r\nchunks.";
        // The address is returned because a lambda with a deduced return type drops the reference,
        // and QTestData cannot be copied.
        auto row = [](const char* name) { return &QTest::newRow(name); };
        *row("plain") << QByteArray(
                             "4\r\nWiki\r\n8\r\npedia in\r\nB\r\n\r\n\r\nchunks.\r\n0\r\n\r\n")
                      << wiki << "ended" << 0;
        *row("what follows the body is left") << QByteArray("4\r\nWiki\r\n0\r\n\r\nHTTP/1.1 200")
                                              << QByteArray("Wiki") << "ended" << 12;
        *row("extensions")
            << QByteArray("4;name=value\r\nWiki\r\n5 ; a=\"b;c\"\r\npedia\r\n0;last\r\n\r\n")
            << QByteArray("Wikipedia") << "ended" << 0;
        *row("hex in either case")
            << "a\r\n0123456789\r\nA\r\nabcdefghij\r\n1f\r\n" + QByteArray(31, 'x') + "\r\n1F\r\n" +
                   QByteArray(31, 'y') + "\r\n0\r\n\r\n"
            << "0123456789abcdefghij" + QByteArray(31, 'x') + QByteArray(31, 'y') << "ended" << 0;
        *row("leading zeros") << QByteArray("000000000000000000000004\r\nWiki\r\n000\r\n\r\n")
                              << QByteArray("Wiki") << "ended" << 0;
        *row("white space after the size")
            << QByteArray("4 \t\r\nWiki\r\n0 \r\n\r\n") << QByteArray("Wiki") << "ended" << 0;
        *row("bare LF") << QByteArray("4\nWiki\n5\npedia\n0\n\n") << QByteArray("Wikipedia")
                        << "ended" << 0;
        *row("bare LF and CRLF mixed") << QByteArray("4\r\nWiki\n5\npedia\r\n0\n\r\n")
                                       << QByteArray("Wikipedia") << "ended" << 0;
        *row("trailers") << QByteArray("4\r\nWiki\r\n0\r\nExpires: never\r\nX-B: 2\nX-C:\r\n\r\nX")
                         << QByteArray("Wiki") << "ended" << 1;
        *row("zero-length body") << QByteArray("0\r\n\r\n") << QByteArray() << "ended" << 0;
        *row("line end of the last chunk not yet come")
            << QByteArray("4\r\nWiki\r\n0\r\n") << QByteArray("Wiki") << "more" << 0;
        *row("a chunk cut short") << QByteArray("4\r\nWi") << QByteArray("Wi") << "more" << 0;
        // Passed through as it comes, never waited for nor kept.
        *row("huge declared size, little data")
            << "1000000000000000\r\n" + QByteArray(100, 'a') << QByteArray(100, 'a') << "more" << 0;
        *row("the largest size") << QByteArray("ffffffffffffffff\r\nabc") << QByteArray("abc")
                                 << "more" << 0;
        *row("a size past 64 bits")
            << QByteArray("10000000000000000\r\nabc") << QByteArray() << "broken" << 5;
        *row("no digits") << QByteArray("\r\nWiki\r\n") << QByteArray() << "broken" << 7;
        *row("only an extension") << QByteArray(";x\r\nWiki") << QByteArray() << "broken" << 7;
        *row("a sign") << QByteArray("-4\r\nWiki") << QByteArray() << "broken" << 7;
        *row("a word for a size") << QByteArray("four\r\nWiki") << QByteArray() << "broken" << 8;
        *row("garbage after the size") << QByteArray("4x\r\nWiki") << QByteArray() << "broken" << 6;
        *row("garbage after the data")
            << QByteArray("4\r\nWikiX\r\n0\r\n\r\n") << QByteArray("Wiki") << "broken" << 7;
        *row("a CR after the data, no LF")
            << QByteArray("4\r\nWiki\rX0\r\n\r\n") << QByteArray("Wiki") << "broken" << 5;
        *row("a CR in the empty line, no LF")
            << QByteArray("0\r\n\rX") << QByteArray() << "broken" << 0;
        // 256 bytes of size line with its CRLF are the most.
        *row("the longest size line") << "4;" + QByteArray(252, 'e') + "\r\nWiki\r\n0\r\n\r\n"
                                      << QByteArray("Wiki") << "ended" << 0;
        *row("a size line too long") << "4;" + QByteArray(253, 'e') + "\r\nWiki\r\n0\r\n\r\n"
                                     << QByteArray() << "broken" << 11;
        *row("a size line without end")
            << "4" + QByteArray(100000, ' ') << QByteArray() << "broken" << 100001 - 257;
        // 4096 bytes of trailers with the empty line are the most.
        *row("the longest trailers") << "0\r\nX: " + QByteArray(4089, 't') + "\r\n\r\n"
                                     << QByteArray() << "ended" << 0;
        *row("trailers too long") << "0\r\nX: " + QByteArray(4090, 't') + "\r\n\r\n"
                                  << QByteArray() << "broken" << 0;
    }
    void bodies() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, body);
        QFETCH(QString, end);
        QFETCH(int, left);

        // The uncut run is checked against the row first, so it can serve as the measure for the
        // cut runs below.
        const Result whole = feed(bytes, [&] { return int(bytes.size()); });
        QCOMPARE(whole.end, end);
        QCOMPARE(whole.body.size(), body.size());
        QVERIFY(whole.body == body);
        QCOMPARE(whole.used, int(bytes.size()) - left);

        // However the bytes are cut, the same comes out.
        std::vector<std::pair<QString, std::function<int()>>> cuts{
            {"byte by byte", [] { return 1; }}};
        // Even seeds cut pieces of 1 to 5 bytes, which split size lines and line ends; odd seeds
        // go up to 300, so that one piece can hold several chunks. The seed is in the name, so a
        // failing cut can be repeated.
        for (quint32 seed = 1; seed <= 20; ++seed) {
            // Held by pointer because bounded() changes the generator, and a generator captured by
            // value would be const inside the lambda.
            auto random = std::make_shared<QRandomGenerator>(seed);
            const int most = seed % 2 == 0 ? 5 : 300;
            cuts.emplace_back("random cuts " + QString::number(seed),
                              [random, most] { return int(random->bounded(1, most + 1)); });
        }
        for (const auto& [name, piece] : cuts) {
            const Result cut = feed(bytes, piece);
            // The count of bytes taken must agree too: a cut may not change which byte breaks a
            // body or where the next data begins.
            QVERIFY2(cut.body == whole.body && cut.end == whole.end && cut.used == whole.used,
                     qPrintable(name));
        }
    }

    // Into a buffer of the caller's beside the input, and once over, nothing
    // more is taken.
    void separateOutputAndAfterTheEnd() {
        const QByteArray bytes = "3\r\nabc\r\n0\r\n\r\nrest";
        ChunkedBody reader;
        std::vector<uint8_t> out(bytes.size());
        size_t used = 0;
        // All 17 bytes go in with one call. The framing and body take 13, and the 4 of "rest" stay
        // with the caller.
        const size_t n = reader.decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       size_t(bytes.size()), out.data(), &used);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), int(n)), QByteArray("abc"));
        QCOMPARE(used, size_t(bytes.size() - 4));
        QCOMPARE(reader.event(), ChunkedBody::Event::Ended);
        // These bytes would start a valid chunk in a new reader. Here they must give no output,
        // and used must be set back from 13 to 0, so a caller that adds it up does not skip bytes
        // that were never taken.
        const uint8_t more[] = {'1', '\r', '\n', 'x'};
        QCOMPARE(reader.decode(more, sizeof more, out.data(), &used), size_t(0));
        QCOMPARE(used, size_t(0));
        QCOMPARE(reader.event(), ChunkedBody::Event::Ended);
    }
};

// No application object is made; the slots call the reader directly and need no event loop.
QTEST_APPLESS_MAIN(ChunkedBodyTest)
#include "chunked_body_test.moc"
