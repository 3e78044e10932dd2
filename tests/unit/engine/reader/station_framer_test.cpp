/*
 * Feeds whole station streams through StationFramer in many different cuts and checks that the
 * demuxer's bytes, the titles and the ending come out the same each time. The rows cover MMS
 * framing, where an ASF header and its packets come in chunks, and plain audio with ICY metadata
 * between runs. cuts() lists the ways of cutting, feed() drives push(), produce(), event() and
 * nextSegment() as a reader would and records a Trace, and sameHoweverCut() compares it. The ASF
 * samples are encoded once in initTestCase(), on which the later slots and tables depend. The
 * remaining slots check the order of calls directly.
 */
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "asf_fixture.h"
#include "engine/reader/station_framer.h"

using engine::StationFramer;

namespace {

// How the bytes are cut on their way in and out of the framer.
struct Cut {
    const char* name;
    size_t capacity;  // 0: room for the whole input at once
    // Gives the bytes to offer to the next push(). feed() lowers it to what is left of the input.
    std::function<int(QRandomGenerator&)> in;
    std::function<int(QRandomGenerator&)> out;  // 0 is a produce() with no room
    // The upper bound of what `out` returns. It must be kept in step with it, as sameHoweverCut()
    // decides from it whether every title can be seen.
    int longestOut;
};

std::vector<Cut> cuts() {
    const auto fixed = [](int n) { return [n](QRandomGenerator&) { return n; }; };
    const auto between = [](int low, int high) {
        // bounded() leaves its upper bound out, hence the 1 added: between(0, 40) can give 40 as
        // well as 0.
        return [low, high](QRandomGenerator& random) { return int(random.bounded(low, high + 1)); };
    };
    // The last two rows expect the same from a capacity of kLongestChunkHead and from one of 1:
    // the framer has to raise a capacity that is too small, or it could never take in a chunk's
    // head and the run would end as "stuck".
    return {
        {"whole", 0, fixed(1 << 30), fixed(1 << 20), 1 << 20},
        {"byte by byte", StationFramer::kDefaultCapacity, fixed(1), fixed(1), 1},
        {"random pieces", StationFramer::kDefaultCapacity, between(1, 5000), between(0, 3000),
         3000},
        {"small pieces", StationFramer::kDefaultCapacity, between(1, 20), between(0, 40), 40},
        // The least the framer can work with: a chunk's head and no more.
        {"tight buffer", StationFramer::kLongestChunkHead, between(1, 40), between(1, 50), 50},
        {"less asked for", 1, between(1, 40), between(1, 50), 50},
    };
}

// What came out of the framer.
struct Trace {
    QList<QByteArray> segments;  // the bytes for the demuxer, segment by segment
    QStringList titles;          // each title as it arrived; "?" for one overtaken
    QString title;               // the last one
    // The title serial after the last produce(), from which feed() tells how many titles have come
    // since.
    int serial = 0;
    // "E" ($E), "broken", "more" (the input ran out); or what went wrong:
    // "stuck" (input wanted, no room for it), "took more than room", "wrote past",
    // "flood" (more out than `limit`).
    QString end;
};

// Takes the framer by value, so each run works on its own copy. The same seed gives the same cuts,
// so a failure can be repeated from the seed in its message.
Trace feed(StationFramer framer, const QByteArray& bytes, const Cut& cut, quint32 seed,
           qsizetype limit) {
    QRandomGenerator random(seed);
    const auto* input = reinterpret_cast<const uint8_t*>(bytes.constData());
    Trace trace;
    // The first segment is there before any byte. A stream that fails at once therefore ends with
    // one empty segment, which is what {{}} means in the table.
    trace.segments << QByteArray();
    std::vector<uint8_t> out;
    int at = 0;
    for (;;) {
        if (at < bytes.size()) {
            const int piece = std::min(cut.in(random), int(bytes.size()) - at);
            // Read before push(), which uses it up. The framer must take exactly as much as fits,
            // no more and no less: the rest of the piece is offered again in the next round.
            const size_t room = framer.room();
            const size_t took = framer.push(input + at, size_t(piece));
            if (took != std::min(size_t(piece), room)) {
                trace.end = "took more than room";
                break;
            }
            at += int(took);
        }
        const int size = cut.out(random);
        // One byte beyond what is asked for, to see that it stays as it was.
        out.assign(size_t(size) + 1, 0xEE);
        // With no room asked for, the pointer is null as well. The call still lets the framer work
        // through its input, and it must write nothing.
        const size_t n = framer.produce(size > 0 ? out.data() : nullptr, size_t(size));
        // The 0xEE behind the room has to be intact. A framer that writes too far but returns an
        // honest-looking count is caught by this byte alone.
        if (n > size_t(size) || out[size_t(size)] != 0xEE) {
            trace.end = "wrote past";
            break;
        }
        trace.segments.last().append(reinterpret_cast<const char*>(out.data()), int(n));
        // The limit is signed, so it can fall below zero. This is what ends the loop if the framer
        // keeps producing without end.
        limit -= qsizetype(n);
        if (limit < 0) {
            trace.end = "flood";
            break;
        }
        // The serial may rise by more than one in a single produce(), but only the last title can
        // still be read. From 1 to 3 this notes "?" for number 2 and the text for number 3.
        for (int s = trace.serial + 1; s <= int(framer.titleSerial()); ++s) {
            trace.titles << (s == int(framer.titleSerial()) ? QString::fromStdString(framer.title())
                                                            : QString("?"));
        }
        trace.serial = int(framer.titleSerial());
        const StationFramer::Event event = framer.event();
        // The event is looked at after the bytes of the same produce() were appended, so they land
        // in the segment they belong to. The jump back skips the checks below, since output that
        // stops at a segment's end is no sign of missing input.
        if (event == StationFramer::Event::SegmentEnd) {
            framer.nextSegment();
            trace.segments << QByteArray();
            continue;
        }
        if (event != StationFramer::Event::None) {
            trace.end = event == StationFramer::Event::StreamEnd ? "E" : "broken";
            break;
        }
        // Nothing came out although there was room, so the framer waits for input. That is the
        // normal end once all of it was pushed, and a deadlock if the framer has no room to take
        // more. With a size of 0 an empty result says nothing, and the loop goes on.
        if (n == 0 && size > 0) {
            if (at == bytes.size()) {
                trace.end = "more";
                break;
            }
            if (framer.room() == 0) {
                trace.end = "stuck";
                break;
            }
        }
    }
    trace.title = QString::fromStdString(framer.title());
    return trace;
}

// A chunk with the top bit of its mark set, as some servers send it.
QByteArray marked(QByteArray chunk) {
    // '$' is 24 in hex, and with the top bit set it is A4. The parameter is a copy, so the
    // caller's chunk keeps its plain mark.
    chunk[0] = char(0xA4);
    return chunk;
}

// An ASF Header Object that declares `size` bytes and holds nothing useful.
QByteArray headerDeclaring(uint64_t size, int length) {
    const QByteArray guid = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    // The GUID's 16 bytes are followed by the declared size in 8. `length` is what is really there
    // and includes these 24 bytes. The two may differ, as the rows about overlong headers need.
    QByteArray out = guid + le(size, 8);
    return out + QByteArray(length - out.size(), '\0');
}

// Plain audio with a metadata block after each run of `metaint` bytes (the first
// run `skipped` bytes short) holding the text of `blocks`, as an ICY server
// sends it. `audio` is what the demuxer must be given.
QByteArray icyBody(int metaint, int skipped, const QList<QByteArray>& blocks, QByteArray* audio) {
    // A fixed seed, so that each run of the tests gets the same audio.
    QRandomGenerator random(11);
    QByteArray body;
    // The caller reuses one array for several rows, so what the row before left in it has to go.
    audio->clear();
    for (int i = 0; i < blocks.size(); ++i) {
        QByteArray run;
        // Only the first run is shortened. `skipped` may equal `metaint`, and the body then begins
        // with a block's length byte.
        for (int k = 0; k < metaint - (i == 0 ? skipped : 0); ++k) {
            run += char(random.bounded(256));
        }
        *audio += run;
        QByteArray block = blocks[i];
        // Blocks are counted in units of 16 bytes. One of 20 gets 12 zeros and the length byte 2;
        // one of 16 gets none, which the outer remainder sees to; an empty one stays empty with
        // the length byte 0. A text over 255 * 16 bytes would not fit the length byte.
        block.append((16 - block.size() % 16) % 16, '\0');
        body += run + char(block.size() / 16) + block;
    }
    *audio += "tail";
    // The tail is audio after the last block. It has to stay shorter than `metaint`, or the framer
    // would rightly expect another block within it.
    return body + "tail";
}

}  // namespace

class StationFramerTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    Asf a_;  // 44.1 kHz, packets of 3200 bytes
    Asf b_;  // 22.05 kHz, packets of 2000 bytes

  private slots:
    // Qt Test runs this before the other slots and their tables, so a_ and b_ are filled when the
    // rows are built. If a check fails here, the tests that rely on them are not run.
    void initTestCase() {
        a_ = encodeAsf(dir_.filePath("a.asf"), {"-i", "sine=f=440:d=2", "-b:a", "128k"});
        b_ = encodeAsf(dir_.filePath("b.asf"), {"-i", "sine=f=660:d=2:sample_rate=22050", "-b:a",
                                                "64k", "-packet_size", "2000"});
        // The sizes are checked because later tests compare packetSize() with 3200 and 2000, and
        // the two must differ to show that a new header replaces the old value.
        QCOMPARE(a_.packetSize, 3200);
        QCOMPARE(b_.packetSize, 2000);
        QVERIFY(a_.packets.size() > 5 && b_.packets.size() > 5);
        // Servers leave the padding off; these packets have some, so the framer
        // must put it back.
        QVERIFY(a_.framed().size() < a_.expected().size());
    }

    void sameHoweverCut_data() {
        QTest::addColumn<int>("metaint");  // -1: MMS framing
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("segments");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("end");
        // Adds a row for MMS framing: a metaint of -1 tells sameHoweverCut() to build a framed()
        // framer, and such streams are expected to bring no titles.
        const auto framed = [](const char* name, const QByteArray& bytes,
                               const QList<QByteArray>& segments, const char* end) {
            QTest::newRow(name) << -1 << 0 << bytes << segments << QStringList() << end;
        };

        const QByteArray a = a_.expected();
        framed("ended by $E", a_.framed() + endChunk(), {a}, "E");
        framed("cut off between chunks", a_.framed(), {a}, "more");
        framed("a new header after $C", a_.framed() + chunk('C', {}) + b_.framed(200) + endChunk(),
               {a, b_.expected()}, "E");
        framed("a new header unannounced", a_.framed() + b_.framed(), {a, b_.expected()}, "more");
        // An empty header chunk is enough to end the segment before it. The third one is begun and
        // stays empty, as its header never arrives.
        framed("a new header with nothing after it", a_.framed() + b_.framed() + chunk('H', {}),
               {a, b_.expected(), {}}, "more");
        QByteArray keptAlive = chunk('H', a_.header);
        for (const QByteArray& packet : a_.packets) {
            // The $C chunks, empty or with 4 bytes inside, must neither reach the demuxer nor end
            // the segment: it is a new header that does that, as in the rows above.
            keptAlive += chunk('C', {}) + chunk('C', le(8, 4)) + chunk('D', packet);
        }
        framed("keep-alive chunks between packets", keptAlive + endChunk(), {a}, "E");
        framed(
            "marks with the top bit set",
            marked(chunk('H', a_.header)) + marked(chunk('D', a_.packets[0])) + marked(endChunk()),
            {a_.header + a_.packets[0]}, "E");
        // Whatever follows $E belongs to no chunk. It must not turn a clean end into a broken one.
        framed("bytes after $E", a_.framed() + endChunk() + QByteArray(100, 'x'), {a}, "E");

        // What came before the fault is delivered whole.
        const QByteArray good = chunk('H', a_.header) + chunk('D', a_.packets[0]);
        const QByteArray before = a_.header + a_.packets[0];
        framed("a packet longer than the packet size", good + chunk('D', a_.packets[0] + "x"),
               {before}, "broken");
        // Apart from its letter this chunk is well formed, with a length that covers the 8 bytes
        // after it, so only the unknown type can be the reason for the failure.
        framed("an unknown chunk type", good + "$X" + le(8, 2) + QByteArray(8, '\0'), {before},
               "broken");
        framed("not a chunk", good + QByteArray(16, 'A'), {before}, "broken");
        // The length counts the 8 bytes of the extension header, so 4 is impossible. Subtracting 8
        // from it without a check would wrap to a huge payload.
        framed("a length shorter than its extension header",
               good + "$D" + le(4, 2) + QByteArray(8, '\0'), {before}, "broken");
        framed("a packet before any header", chunk('D', a_.packets[0]) + good, {{}}, "broken");
        framed("a header that is not ASF", chunk('H', QByteArray(600, 'h')), {{}}, "broken");
        framed("a header cut short by a packet",
               chunk('H', a_.header.left(200)) + chunk('D', a_.packets[0]), {{}}, "broken");
        // The first segment is given whole. The second was begun by the new header, but nothing of
        // that header may be passed on while it is incomplete, hence the empty segment.
        framed("a second header cut short by a packet",
               a_.framed() + chunk('H', b_.header.left(200)) + chunk('D', b_.packets[0]), {a, {}},
               "broken");
        framed("a header declaring more than any",
               chunk('H', headerDeclaring(StationFramer::kLongestAsfHeader + 1, 600)), {{}},
               "broken");
        // It never completes: it is given up once it is longer than any header.
        QByteArray endless;
        // The declared size is just within the limit, so it is not refused at sight as in the row
        // above. The framer has to notice from what has piled up.
        const QByteArray declared = headerDeclaring(StationFramer::kLongestAsfHeader - 10, 60000);
        endless += chunk('H', declared);
        while (endless.size() <= int(StationFramer::kLongestAsfHeader)) {
            endless += chunk('H', QByteArray(60000, 'h'));
        }
        framed("a header longer than any", endless, {{}}, "broken");

        QByteArray audio;
        // Each block tests one rule: a plain title, no metadata, apostrophes inside a title that
        // must not end it, the same title again, which counts as a new arrival, and a block
        // without a title, which leaves the last one standing. So six blocks give three titles.
        QByteArray body =
            icyBody(100, 0,
                    {"StreamTitle='First Song';StreamUrl='';", "",
                     "StreamTitle='Guns N' Roses - Don't Cry';StreamUrl='';",
                     "StreamTitle='Guns N' Roses - Don't Cry';", "StreamUrl='x';", ""},
                    &audio);
        QTest::newRow("titles, a repeat, blocks of length 0 or without a title")
            << 100 << 0 << body << QList<QByteArray>{audio}
            << QStringList{"First Song", "Guns N' Roses - Don't Cry", "Guns N' Roses - Don't Cry"}
            << "more";
        // E9 alone is not valid UTF-8, so the text is read as Latin-1, where it is U+00E9.
        body = icyBody(64, 0, {"StreamTitle='Caf\xe9 del Mar';"}, &audio);
        QTest::newRow("a title in Latin-1")
            << 64 << 0 << body << QList<QByteArray>{audio}
            << QStringList{QString::fromUtf8("Caf\xc3\xa9 del Mar")} << "more";
        // Not UTF-8 however much it looks like it: an overlong form.
        body = icyBody(64, 0, {"StreamTitle='Tema \xc1\xa0';"}, &audio);
        QTest::newRow("a title in Latin-1 that reads as UTF-8")
            << 64 << 0 << body << QList<QByteArray>{audio}
            << QStringList{QString::fromLatin1("Tema \xc1\xa0")} << "more";
        // "StreamTitle='" and "';" take 13 + 2 = 15 bytes, so the text fills 255 * 16 = 4080
        // exactly, the most that one length byte can announce. The next title shows that the
        // framer finds its place again afterwards.
        const QByteArray longest = "StreamTitle='" + QByteArray(255 * 16 - 15, 'x') + "';";
        body = icyBody(1000, 0, {longest, "StreamTitle='Next';"}, &audio);
        QTest::newRow("the longest block")
            << 1000 << 0 << body << QList<QByteArray>{audio}
            << QStringList{QString(255 * 16 - 15, 'x'), "Next"} << "more";
        // Taken up at the first whole frame: the first block comes that much sooner.
        body = icyBody(500, 123, {"StreamTitle='One';", "StreamTitle='Two';"}, &audio);
        QTest::newRow("the first run shortened") << 500 << 123 << body << QList<QByteArray>{audio}
                                                 << QStringList{"One", "Two"} << "more";
        body = icyBody(100, 100, {"StreamTitle='At once';"}, &audio);
        QTest::newRow("the first run skipped whole")
            << 100 << 100 << body << QList<QByteArray>{audio} << QStringList{"At once"} << "more";
        // With an interval of 0 nothing is metadata. Text that looks like a title goes to the
        // demuxer untouched.
        const QByteArray raw = "StreamTitle='Not a title';" + QByteArray(3000, '\x55');
        QTest::newRow("no interval: the body as it is")
            << 0 << 0 << raw << QList<QByteArray>{raw} << QStringList() << "more";
    }
    void sameHoweverCut() {
        QFETCH(int, metaint);
        QFETCH(int, skipped);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, segments);
        QFETCH(QStringList, titles);
        QFETCH(QString, end);
        for (const Cut& cut : cuts()) {
            for (quint32 seed = 1; seed <= 3; ++seed) {
                // A capacity of 0 in the cut stands for the size of this row's input. It is at
                // least 1, so that an empty input asks for no empty buffer.
                const size_t capacity =
                    cut.capacity > 0 ? cut.capacity : std::max<size_t>(bytes.size(), 1);
                const StationFramer framer =
                    metaint < 0 ? StationFramer::framed(capacity)
                                : StationFramer::plain(size_t(metaint), size_t(skipped), capacity);
                qsizetype expected = 0;
                for (const QByteArray& segment : segments) {
                    expected += segment.size();
                }
                // Twice the expected output and 4096 more: enough for a wrong result to be
                // reported as it is, also where nothing is expected, while a framer that never
                // stops still ends as "flood".
                const Trace trace = feed(framer, bytes, cut, seed, 2 * expected + 4096);
                const QString what = QString("%1, seed %2").arg(cut.name).arg(seed);
                // The ending comes first, as a run that broke off early explains any difference in
                // the segments. The message names cut and seed, which together repeat the run.
                QVERIFY2(trace.end == end, qPrintable(what + ": " + trace.end));
                // Must come before the loop below, which indexes the trace by the expected
                // segments.
                QVERIFY2(trace.segments.size() == segments.size(),
                         qPrintable(what + ": " + QString::number(trace.segments.size())));
                for (int i = 0; i < segments.size(); ++i) {
                    QVERIFY2(trace.segments[i] == segments[i],
                             qPrintable(QString("%1, segment %2: %3 bytes of %4")
                                            .arg(what)
                                            .arg(i)
                                            .arg(trace.segments[i].size())
                                            .arg(segments[i].size())));
                }
                QVERIFY2(trace.serial == titles.size(), qPrintable(what));
                QVERIFY2(trace.title == (titles.isEmpty() ? QString() : titles.last()),
                         qPrintable(what + ": " + trace.title));
                // Several titles may pass in one produce() that may write more
                // than a run of audio; the last is kept either way.
                if (cut.longestOut < metaint) {
                    // With a metaint of 100 this is reached by the cuts whose longest output is 1,
                    // 40 or 50, but not by those of 3000 or 1 << 20. Rows with a metaint of 0 or
                    // -1 do not get here, as every longestOut is above that.
                    QVERIFY2(trace.titles == titles,
                             qPrintable(what + ": " + trace.titles.join(" | ")));
                }
            }
        }
    }

    // The header is complete before any room is given, so that a demuxer can
    // open at once; not before all of it is there.
    void headerReadyBeforeAnyOutput() {
        StationFramer framer = StationFramer::framed();
        const QByteArray bytes = a_.framed(300);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        // Rounds up, so that a last, shorter piece counts as a chunk: a header of 700 bytes makes
        // 3. Each chunk adds 12 bytes of its own, 4 of head and 8 of extension.
        const int headerChunks = (a_.header.size() + 299) / 300;
        const int headerBytes = a_.header.size() + 12 * headerChunks;
        QCOMPARE(framer.push(data, size_t(headerBytes - 1)), size_t(headerBytes - 1));
        // A produce() without room is what makes the framer read its input; push() only stores it.
        // With one byte missing it must not yet report a header, a packet size or a fault.
        QCOMPARE(framer.produce(nullptr, 0), size_t(0));
        QVERIFY(!framer.headerReady());
        QCOMPARE(framer.packetSize(), 0u);
        QCOMPARE(framer.event(), StationFramer::Event::None);
        framer.push(data + headerBytes - 1, 1);
        QCOMPARE(framer.produce(nullptr, 0), size_t(0));
        QVERIFY(framer.headerReady());
        QCOMPARE(framer.packetSize(), 3200u);
        // header() gives the whole header, joined from its chunks, before any of it was produced.
        // Reading it takes nothing away: the same bytes still come out of the next produce().
        QVERIFY(framer.header() == std::vector<uint8_t>(a_.header.begin(), a_.header.end()));
        std::vector<uint8_t> out(a_.header.size());
        QCOMPARE(framer.produce(out.data(), out.size()), out.size());
        // Once the header has been given out it no longer counts as ready.
        QVERIFY(!framer.headerReady());
    }

    // Only a new header ends a segment; only then does the next one begin.
    void nextSegmentOnlyAfterANewHeader() {
        StationFramer framer = StationFramer::framed();
        QVERIFY(!framer.nextSegment());
        const QByteArray bytes = a_.framed() + chunk('H', b_.header) + endChunk();
        // One byte more than the first segment holds, so that produce() stops because the segment
        // ends and not because the room does.
        std::vector<uint8_t> out(a_.expected().size() + 1);
        size_t at = 0;
        const auto push = [&] {
            at += framer.push(reinterpret_cast<const uint8_t*>(bytes.constData()) + at,
                              size_t(bytes.size()) - at);
        };
        push();
        QCOMPARE(framer.produce(out.data(), out.size()), size_t(a_.expected().size()));
        QCOMPARE(framer.event(), StationFramer::Event::SegmentEnd);
        // The framer stays at the segment's end: further calls give nothing until nextSegment(),
        // so no byte of the new header can slip into the old segment.
        QCOMPARE(framer.produce(out.data(), out.size()), size_t(0));
        QVERIFY(framer.nextSegment());
        // A second call has nothing to move on from. The packet size is then 0, as the old one no
        // longer holds and the new header has not been read.
        QVERIFY(!framer.nextSegment());
        QCOMPARE(framer.packetSize(), 0u);
        QCOMPARE(framer.produce(out.data(), out.size()), size_t(b_.header.size()));
        QCOMPARE(framer.packetSize(), 2000u);
        // The header's bytes came out first; only the next call reaches $E. After that there is no
        // further segment to begin.
        QCOMPARE(framer.produce(out.data(), out.size()), size_t(0));
        QCOMPARE(framer.event(), StationFramer::Event::StreamEnd);
        QVERIFY(!framer.nextSegment());
    }

    // Only a header chunk counts as the beginning of a framed stream, and both its bytes are
    // needed to tell: a lone '$' is not enough, nor is a data chunk, which would have no header
    // before it.
    void beginsFramed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("framed");
        QTest::newRow("a header chunk") << QByteArray("$H") << true;
        QTest::newRow("its mark's top bit set") << QByteArray("\xA4H") << true;
        QTest::newRow("a data chunk") << QByteArray("$D\x10\x00") << false;
        QTest::newRow("one byte") << QByteArray("$") << false;
        QTest::newRow("audio") << QByteArray::fromHex("FFFB9064") << false;
    }
    void beginsFramed() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, framed);
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        QCOMPARE(StationFramer::beginsFramed(copy.data(), copy.size()), framed);
    }
};

QTEST_APPLESS_MAIN(StationFramerTest)
#include "station_framer_test.moc"
