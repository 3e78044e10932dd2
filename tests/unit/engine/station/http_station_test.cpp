/*
 * Runs HttpStation against a scripted server on the loopback interface and checks, mostly byte for
 * byte, what comes out. A test composes an answer from an HTTP head plus ASF chunks, MP3, playlist
 * text or chunked encoding and hands it to a Station as timed sends, which a thread of that
 * Station plays to the one client it accepts. The test then connects, calls start() and drains the
 * body with read() or readBody(); nextSegment() and failure() tell why it stopped. Whether the
 * station hangs up or stays silent at the end is part of each case, because it separates an end
 * found in the data from a lost connection or a stall. The audio is encoded once, before the first
 * test, and the abort signal is renewed for each one.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../../loopback.h"
#include "../reader/asf_fixture.h"
#include "engine/reader/playlist.h"
#include "engine/station/http_station.h"

using engine::FailureKind;
using engine::HttpStation;
using engine::StreamKind;

// Lets a FailureKind travel in a QVariant, which is how QtTest stores the columns that
// answers_data() fills and QFETCH reads. The macro specialises a Qt template, so it has to stand
// outside the namespace below.
Q_DECLARE_METATYPE(FailureKind)

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: a wait of 599.9 ms reads as 599. The timing checks below
// therefore allow a few milliseconds under the time they expect.
int msSince(Clock::time_point start) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the station sends once it has read the request, in order.
struct Send {
    QByteArray bytes;
    int pauseMs = 0;  // after sending
};
using Script = std::vector<Send>;

// A station on 127.0.0.1 for one connection: reads the request, plays its script,
// then closes, or keeps the connection open and silent until it is destroyed.
class Station {
  public:
    explicit Station(Script script, bool closeAtEnd = true)
        : script_(std::move(script)), closeAtEnd_(closeAtEnd) {
        // The port is known before the thread starts and is not written again, so port() needs no
        // lock and a test can connect as soon as the constructor returns.
        listener_ = bindLoopback(SOCK_STREAM, &port_);
        // Started in the constructor's body because run() uses stop_, lock_ and request_, which
        // are declared after thread_ and would not exist yet if the thread began in the
        // initialiser list.
        thread_ = std::thread([this] { run(); });
    }
    ~Station() {
        // The flag has to be set before the join, or a station told to stay open would never leave
        // its loop. The listener is closed last, since the thread may still be polling it until
        // the join returns.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Returns a copy, empty until run() has finished reading the request. A test that has received
    // any part of the answer can rely on it being complete, because run() stores the request
    // before its first send.
    QByteArray request() const {
        std::lock_guard<std::mutex> guard(lock_);
        return request_;
    }

  private:
    // Waits for `events` in slices, so that the destructor is never kept waiting.
    bool wait(int fd, short events) {
        while (!stop_) {
            pollfd p{fd, events, 0};
            // A hang-up or error on the socket also makes poll() return a positive count, so true
            // means "go and look", and the recv() that follows finds out which it is. A timeout of
            // 20 ms leads back to the check of stop_.
            if (::poll(&p, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }
    void pause(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        // Sleeps a millisecond at a time so that a long pause, such as the 1500 ms in
        // brokenChunks(), ends soon after the destructor sets stop_. A pause of 0 falls straight
        // through.
        while (!stop_ && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void run() {
        // False here means the station was destroyed before a client came, so there is no
        // connection to serve or close.
        if (!wait(listener_, POLLIN)) {
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Without TCP_NODELAY the kernel may hold small sends back and merge them, and the cases
        // that cut an answer inside a size line or a title would reach the reader in fewer, larger
        // pieces.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray request;
        char buffer[4096];
        // The request has no body, so the blank line ends it. The search covers the whole request
        // so far, because the four bytes can be split between two receives.
        while (!request.contains("\r\n\r\n") && wait(fd, POLLIN)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, int(n));
        }
        {
            // Stored before the script starts, which is what lets a test call request() after
            // reading the answer without waiting for this thread.
            std::lock_guard<std::mutex> guard(lock_);
            request_ = request;
        }
        for (const Send& send : script_) {
            // A reader that gives up early, as with a playlist that is too long, closes its end
            // while the script still runs. MSG_NOSIGNAL turns that into an error return here; a
            // SIGPIPE would kill the whole test program.
            if (::send(fd, send.bytes.constData(), size_t(send.bytes.size()), MSG_NOSIGNAL) < 0) {
                break;
            }
            // The pause also follows the last send, so a closing station hangs up that much later.
            pause(send.pauseMs);
        }
        // Kept open and silent, the connection gives the client neither data nor an end of file.
        // What the reader then reports must come from the bytes it already has, or from its
        // deadline.
        if (!closeAtEnd_) {
            while (!stop_) {
                pause(20);
            }
        }
        ::close(fd);
    }

    Script script_;
    bool closeAtEnd_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Written by the test's thread and polled by the station's, hence atomic. The waits above look
    // at it at least every 20 ms or so.
    std::atomic<bool> stop_{false};
    // Guards request_, the one field the station's thread writes while a test may read it. Mutable
    // so that the const request() can lock it.
    mutable std::mutex lock_;
    QByteArray request_;
};

// The bytes in sends of `piece` bytes, `pauseMs` apart, so that they arrive in
// separate reads.
Script trickled(const QByteArray& bytes, int piece, int pauseMs) {
    Script script;
    // The last piece is whatever remains: 200 bytes in pieces of 97 become sends of 97, 97 and 6.
    // `piece` must be above zero, or the loop would not advance.
    for (int at = 0; at < bytes.size(); at += piece) {
        script.push_back({bytes.mid(at, piece), pauseMs});
    }
    return script;
}

// The sends, cut at `cuts` (offsets in `bytes`, in order), `pauseMs` apart.
Script cutAt(const QByteArray& bytes, const std::vector<int>& cuts, int pauseMs) {
    Script script;
    int at = 0;
    // Cuts at 3 and 7 in 10 bytes give sends of 3, 4 and 3 bytes. The offsets must ascend: a
    // negative length makes mid() run to the end of the data, and bytes would be sent twice.
    for (const int cut : cuts) {
        script.push_back({bytes.mid(at, cut - at), pauseMs});
        at = cut;
    }
    // The rest after the last cut, with the default pause of 0. With no cuts at all this is the
    // whole answer in one send.
    script.push_back({bytes.mid(at)});
    return script;
}

// `body` with "Transfer-Encoding: chunked", in chunks of `sizes` in turn (round
// and round), written as servers write them: hex in either case, an extension
// now and then, a bare LF from some, trailers after the last chunk. `cuts` gets
// the awkward places for a send to end: inside each size line, and between the
// CR and the LF after each chunk's data.
QByteArray chunkedEncoding(const QByteArray& body, const std::vector<int>& sizes,
                           std::vector<int>* cuts = nullptr) {
    QByteArray out;
    int at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        // The last chunk shrinks to what is left of the body. The sizes must be above zero, since
        // a chunk of size 0 is the mark that ends a chunked body.
        const int n = std::min(sizes[i % sizes.size()], int(body.size()) - at);
        QByteArray line = QByteArray::number(n, 16);
        // Upper case is applied before the extension is added, so only the hex digits change. With
        // kAwkwardSizes, chunk 2 (416 bytes) gets the line "1a0;part=2" and chunk 3 (417 bytes)
        // gets "1A1", ended by a bare LF.
        if (i % 2 == 1) {
            line = line.toUpper();
        }
        if (i % 5 == 2) {
            line += ";part=" + QByteArray::number(int(i));
        }
        // Decides both line ends of this chunk, the one after the size and the one after the data,
        // so a reader has to accept LF alone in either place.
        const bool bareLf = i % 7 == 3;
        if (cuts != nullptr) {
            // One byte into the size line. "1a0" is cut to "1" and "a0", and a reader that took
            // the first piece for the whole size would expect 1 byte where 416 follow. A single
            // digit is cut off from its line end.
            cuts->push_back(int(out.size()) + 1);
        }
        out += line + (bareLf ? "\n" : "\r\n") + body.mid(at, n);
        // `out` now ends with the chunk's data, so one byte further lies between CR and LF. A bare
        // LF has no such gap and gets no cut. For a first chunk of one byte, "1", CR, LF, data,
        // CR, LF, the cuts are 1 and 5.
        if (cuts != nullptr && !bareLf) {
            cuts->push_back(int(out.size()) + 1);
        }
        out += bareLf ? "\n" : "\r\n";
        at += n;
    }
    if (cuts != nullptr) {
        // The same cut in the final size line, between its "0" and the CR. The offsets have been
        // added in ascending order throughout, as cutAt() needs them.
        cuts->push_back(int(out.size()) + 1);
    }
    return out + "0\r\nX-Checksum: none\r\n\r\n";
}

// chunkedEncoding() counts its cuts from the start of the body, but cutAt() cuts the whole answer.
// `by` is the length of what is sent before the body, any blank line included.
std::vector<int> shifted(std::vector<int> cuts, qsizetype by) {
    for (int& cut : cuts) {
        cut += int(by);
    }
    return cuts;
}

// Chunk sizes that fall anywhere across the frames of an MP3 and a playlist's lines.
const std::vector<int> kAwkwardSizes{1, 2, 416, 417, 3, 4096, 15, 16, 17, 255, 256, 1000, 7};

engine::TcpConnection connectTo(int port) {
    sockaddr_storage storage{};
    // sockaddr_storage is large enough and aligned for any address family, so the IPv4 fields can
    // be filled in through this pointer. Port and address go in network byte order.
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(uint16_t(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This signal is local and is not raised, so just the 5 seconds limit the connect. The tests'
    // own abort_ comes into play once an HttpStation has been given the connection.
    engine::AbortSignal abort;
    FailureKind failure{};
    return engine::connectTcp({storage}, engine::Deadline::in(5000, abort), &failure);
}

// What the request should ask for. framedStreamComesOutAsTheFile() looks for this path in the GET
// line and for this host and port in the Host header, so they have to change together.
engine::HttpTarget target(int port) {
    engine::HttpTarget t;
    t.host = "127.0.0.1";
    t.port = port;
    t.path = "/radio";
    return t;
}

// Ends with the blank line, so chunks can be appended directly. The same head with no chunks
// behind it serves the cases where the station goes silent or closes too early.
const QByteArray kFramedHead =
    "HTTP/1.0 200 OK\r\nContent-type: application/octet-stream\r\nServer: Cougar 4.1.0.3921\r\n"
    "Pragma: no-cache\r\nPragma: features=\"broadcast\"\r\nConnection: close\r\n\r\n";

// Everything one segment delivered, together with how it ended: a `last` of 0 is a regular end and
// -1 a failure, whose kind the station's failure() gives.
struct Outcome {
    QByteArray bytes;
    int last = 0;  // what the read that stopped returned
};

// Reads the segment to its end, in reads that do not line up with the packets.
Outcome readSegment(HttpStation& station, int stallMs = 5000) {
    Outcome out;
    // A packet of 3200 bytes takes at least four reads of this size, so the reader has to keep its
    // place inside a packet from one call to the next.
    std::vector<uint8_t> buffer(1000);
    for (;;) {
        // `stallMs` applies to each read separately. A long segment that keeps coming may take far
        // more than that in total.
        const int n = station.read(buffer.data(), int(buffer.size()), stallMs);
        if (n <= 0) {
            out.last = n;
            return out;
        }
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
}

}  // namespace

// QtTest runs the private slots by name: initTestCase() once, then for each test its _data()
// function, then init() and the test itself once for each row. The fixtures are not changed after
// initTestCase(), so the tests do not depend on each other's order.
class HttpStationTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The two streams differ in sample rate and packet size, so a reader that carried one stream's
    // packet size over into the next would pad the packets wrongly and fail the byte comparison.
    Asf a_;           // 44.1 kHz, packets of 3200 bytes
    Asf b_;           // 22.05 kHz, packets of 2000 bytes
    QByteArray mp3_;  // 3 s of a tone at 128 kb/s, a whole frame first
    // Optional so that init() can destroy the old signal and build a new one in its place. It has
    // a value by the time a test runs, which is why the tests dereference it without checking.
    std::optional<engine::AbortSignal> abort_;

    Asf encode(const QString& name, const QStringList& options) {
        return encodeAsf(dir_.filePath(name), options);
    }

    // What FFmpeg makes of a segment: "codec,sample rate" when it decodes without
    // a single complaint, else the complaint.
    QString decoded(const QByteArray& segment) {
        const QString file = dir_.filePath("segment.asf");
        QFile f(file);
        // The same file is used for each call. Truncate matters when a segment is shorter than the
        // one before, whose tail would otherwise stay in the file and be decoded too.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(segment);
        f.close();
        QProcess ffmpeg;
        // With "-v error" ffmpeg prints nothing but errors, and "-xerror" makes it stop at the
        // first. Output to the null muxer decodes everything and writes no file.
        ffmpeg.start("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
        ffmpeg.waitForFinished(60000);
        const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
        // Output on stderr counts as a failure even when the exit code is 0. The returned text
        // begins with "ffmpeg: ", so it cannot equal an expected value such as "wmav2,44100", and
        // the failed comparison shows the complaint itself.
        if (ffmpeg.exitCode() != 0 || !errors.isEmpty()) {
            return "ffmpeg: " + errors;
        }
        QProcess ffprobe;
        // The csv writer with p=0 leaves out the section name, so one audio stream prints as
        // "wmav2,44100" and nothing else.
        ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate",
                                  "-of", "csv=p=0", file});
        ffprobe.waitForFinished(60000);
        return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
    }

    // Returns null when start() fails and drops the kind of failure, so callers must check the
    // pointer before using it. Tests that care about the failure, or about redirect(), build their
    // HttpStation themselves.
    std::unique_ptr<HttpStation> started(const Station& station, int deadlineMs = 5000) {
        auto reader = std::make_unique<HttpStation>(connectTo(station.port()), *abort_);
        FailureKind failure{};
        if (!reader->start(target(station.port()), engine::Deadline::in(deadlineMs, *abort_),
                           &failure)) {
            return nullptr;
        }
        return reader;
    }

    // The station answers with a playlist whose body, read whole, is `want`.
    void readsPlaylist(const Station& station, const QByteArray& want) {
        // start() and readBody() each get 3 seconds of their own. A QVERIFY that fails in here
        // returns from this helper alone: the calling test is marked as failed but goes on with
        // its next block.
        const auto reader = started(station, 3000);
        QVERIFY(reader);
        QCOMPARE(reader->kind(), StreamKind::Playlist);
        std::string body;
        QVERIFY(reader->readBody(&body, engine::Deadline::in(3000, *abort_)));
        QCOMPARE(QByteArray::fromStdString(body), want);
    }

  private slots:
    void initTestCase() {
        a_ = encode("a.asf", {"-i", "sine=f=440:d=2", "-b:a", "128k"});
        b_ = encode("b.asf", {"-i", "sine=f=660:d=2:sample_rate=22050", "-b:a", "64k",
                              "-packet_size", "2000"});
        // The tests reckon with these packet sizes, so an encoder that chose others is caught
        // here, before any test runs. A failure in initTestCase() makes QtTest skip the rest.
        QCOMPARE(a_.packetSize, 3200);
        QCOMPARE(b_.packetSize, 2000);
        // The size check that follows allows 12 bytes of framing for each packet and for the
        // header. Were no padding left off, framed() would be exactly that much longer than
        // expected() and the check would fail.
        QVERIFY(a_.packets.size() > 5 && b_.packets.size() > 5);
        // Servers leave the padding off; these packets have some, so the reader
        // must put it back.
        QVERIFY(a_.framed().size() < a_.expected().size() + 12 * int(a_.packets.size() + 1));

        const QString mp3 = dir_.filePath("tone.mp3");
        QProcess ffmpeg;
        // Without an ID3 tag and a Xing frame the file begins directly with audio. The check for
        // FF FB at its start below confirms it, and the tests can take any leading part of the
        // file as a playable stream.
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=3", "-b:a",
                                "128k", "-id3v2_version", "0", "-write_xing", "0", mp3});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadOnly));
        mp3_ = file.readAll();
        // Three seconds at 128 kb/s are about 48000 bytes. brokenChunks() takes the first 8016 of
        // them.
        QVERIFY(mp3_.size() > 40000 && mp3_.startsWith("\xFF\xFB"));
    }

    // A raised signal would end the reads of later tests too. abortEndsAWaitingRead() raises its
    // own, so each test and each data row starts with a fresh one.
    void init() { abort_.emplace(); }

    void framedStreamComesOutAsTheFile_data() {
        QTest::addColumn<int>("piece");
        QTest::newRow("as it comes") << 0;
        QTest::newRow("in pieces of 97 bytes") << 97;
    }
    void framedStreamComesOutAsTheFile() {
        QFETCH(int, piece);
        const QByteArray bytes = kFramedHead + a_.framed() + endChunk();
        // A piece of 0 means one send with everything in it. With 97 bytes at a time, the framing
        // of the chunks gets split at varying places.
        Station station(piece > 0 ? trickled(bytes, piece, 1) : Script{{bytes}});
        auto reader = started(station);
        QVERIFY(reader);
        QCOMPARE(reader->kind(), StreamKind::Framed);

        const Outcome segment = readSegment(*reader);
        QCOMPARE(segment.last, 0);
        // QCOMPARE prints both sizes when they differ, while the QVERIFY after it can say only
        // that the bytes are not equal, so the sizes are compared first.
        QCOMPARE(segment.bytes.size(), a_.expected().size());
        QVERIFY(segment.bytes == a_.expected());
        // A read() of 0 ends a segment, not necessarily the stream; nextSegment() tells the two
        // apart. Once nothing follows, failure() reports Dropped, even after an orderly end chunk.
        QVERIFY(!reader->nextSegment());
        QCOMPARE(reader->failure(), FailureKind::Dropped);

        const QByteArray request = station.request();
        QVERIFY(request.startsWith("GET /radio HTTP/1.0\r\n"));
        // Each header is searched for with the line ends on both sides, so it must match as a
        // whole line. Their order is not checked, except that Connection has to be last, since its
        // entry includes the blank line.
        const QByteArrayList lines{
            "\r\nAccept: */*\r\n",
            "\r\nUser-Agent: NSPlayer/4.1.0.3856\r\n",
            "\r\nHost: 127.0.0.1:" + QByteArray::number(station.port()) + "\r\n",
            "\r\nPragma: no-cache,rate=1.000000,stream-time=0,stream-offset=0:0,"
            "request-context=1,max-duration=0\r\n",
            "\r\nPragma: xPlayStrm=1\r\n",
            "\r\nPragma: stream-switch-count=1\r\n",
            "\r\nPragma: stream-switch-entry=ffff:1:0\r\n",
            "\r\nIcy-MetaData: 1\r\n",
            "\r\nConnection: Close\r\n\r\n"};
        for (const QByteArray& line : lines) {
            QVERIFY2(request.contains(line), line.constData());
        }
        // Only the start of this header is compared; the identifier inside the braces is left
        // open.
        QVERIFY(request.contains("\r\nPragma: xClientGUID={"));
    }

    // A new header on the same connection (a program change, a playlist loop)
    // begins a segment of its own, and not one packet of either is lost.
    void newHeaderBeginsTheNextSegment_data() {
        QTest::addColumn<QByteArray>("between");
        QTest::addColumn<int>("headerPiece");
        // A piece of 1 << 30 bytes is longer than any header here, so the header stays in one
        // chunk. The row with 200 splits it, and the reader must join the parts before it can know
        // the new packet size.
        QTest::newRow("announced by $C") << chunk('C', {}) << (1 << 30);
        QTest::newRow("unannounced") << QByteArray() << (1 << 30);
        QTest::newRow("header in three chunks") << chunk('C', {}) << 200;
    }
    void newHeaderBeginsTheNextSegment() {
        QFETCH(QByteArray, between);
        QFETCH(int, headerPiece);
        // Both streams are sent in one go, so bytes of the second may already be in the reader's
        // hands when the first ends. They must be kept until nextSegment() is called.
        Station station(
            {{kFramedHead + a_.framed() + between + b_.framed(headerPiece) + endChunk()}});
        auto reader = started(station);
        QVERIFY(reader);

        const Outcome first = readSegment(*reader);
        QCOMPARE(first.last, 0);
        QVERIFY(first.bytes == a_.expected());
        // The first segment ended with 0, just as the stream's end would. True here says that
        // another header has arrived, and the reads that follow begin with that header.
        QVERIFY(reader->nextSegment());
        const Outcome second = readSegment(*reader);
        QCOMPARE(second.last, 0);
        QCOMPARE(second.bytes.size(), b_.expected().size());
        QVERIFY(second.bytes == b_.expected());
        QVERIFY(!reader->nextSegment());

        // The bytes have been compared with the same expected streams in each row, so running the
        // decoder for one of them is enough and saves four processes for the others.
        if (QTest::currentDataTag() == QLatin1String("announced by $C")) {
            QCOMPARE(decoded(first.bytes), QString("wmav2,44100"));
            QCOMPARE(decoded(second.bytes), QString("wmav2,22050"));
        }
    }

    void theStreamEnds_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("delivered");  // bytes of the expected stream delivered
        // Without an end chunk, so rows can add one or leave the stream to end with the
        // connection.
        const QByteArray framed = a_.framed();
        QTest::newRow("$E") << framed + endChunk() << int(a_.expected().size());
        QTest::newRow("closed between chunks") << framed << int(a_.expected().size());
        QTest::newRow("closed after the header") << chunk('H', a_.header) << int(a_.header.size());
        // 12 bytes of framing, then 100 of the first packet
        QTest::newRow("closed inside a packet")
            << chunk('H', a_.header) + chunk('D', a_.packets[0].left(3000)).left(12 + 100)
            << int(a_.header.size()) + 100;
        // Five bytes of a 12-byte chunk head: nothing of the packet has arrived yet, so the header
        // is all that is delivered.
        QTest::newRow("closed inside a chunk's head")
            << chunk('H', a_.header) + chunk('D', a_.packets[0]).left(5) << int(a_.header.size());
    }
    void theStreamEnds() {
        QFETCH(QByteArray, tail);
        QFETCH(int, delivered);
        // The station closes after its script, and in most rows that hang-up is the sole sign of
        // the end. It must read as a regular end of the segment, 0 and not -1.
        Station station({{kFramedHead + tail}});
        auto reader = started(station);
        QVERIFY(reader);
        const Outcome segment = readSegment(*reader);
        QCOMPARE(segment.last, 0);
        // What came before the cut is handed on as it is. A packet cut after 100 bytes yields 100
        // bytes and is not padded to the full 3200.
        QVERIFY(segment.bytes == a_.expected().left(delivered));
        QVERIFY(!reader->nextSegment());
        QCOMPARE(reader->failure(), FailureKind::Dropped);
    }

    void framingThatMakesNoSense_data() {
        QTest::addColumn<QByteArray>("chunks");
        // One byte over the packet size of 3200. Padding can make up for a short packet, but a
        // longer one has no place in the file.
        QByteArray tooLong = a_.packets[0] + "x";
        QTest::newRow("packet longer than the packet size") << chunk('D', tooLong);
        // Apart from its type this chunk is well formed: its length of 8 covers exactly the 8
        // bytes that follow.
        QTest::newRow("unknown chunk type") << QByteArray("$X") + le(8, 2) + QByteArray(8, '\0');
        QTest::newRow("not a chunk") << QByteArray(16, 'A');
        // The length counts the 8 bytes of extension header as well, so 4 would leave a packet of
        // minus 4 bytes if the reader subtracted without checking.
        QTest::newRow("length shorter than its extension header")
            << QByteArray("$D") + le(4, 2) + QByteArray(8, '\0');
    }
    void framingThatMakesNoSense() {
        QFETCH(QByteArray, chunks);
        // A good header and packet come first, so start() succeeds and the fault is met by a read.
        QByteArray good = chunk('H', a_.header) + chunk('D', a_.packets[0]);
        // The station stays connected, so the -1 with NotAStream has to come from the framing
        // itself. A hang-up would have given 0 and Dropped, and waiting on would have given
        // Stalled.
        Station station({{kFramedHead + good + chunks}}, false);
        auto reader = started(station);
        QVERIFY(reader);
        const Outcome segment = readSegment(*reader);
        QCOMPARE(segment.last, -1);
        QCOMPARE(reader->failure(), FailureKind::NotAStream);
        // What came before the fault was delivered whole.
        QVERIFY(segment.bytes == a_.header + a_.packets[0]);
        QVERIFY(!reader->nextSegment());
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        // Where this is false the station stays connected and silent after its answer, so start()
        // must reach its verdict from the bytes alone or run into its deadline.
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("starts");
        // Each row fills this column and the next, but answers() compares just the one that
        // applies. In a row that starts, the failure is a filler, and in one that does not, the
        // kind is.
        QTest::addColumn<FailureKind>("failure");  // when it does not start
        QTest::addColumn<StreamKind>("kind");      // when it does

        const QByteArray mp3 = QByteArray::fromHex("FFFB9064") + QByteArray(400, '\x55');
        const QByteArray html = "<!DOCTYPE html>\n<html><body>Moved</body></html>\n";
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        QByteArray noise;
        for (int i = 0; i < 4000; ++i) {
            noise += char(random.bounded(256));
        }
        // Returns a pointer because newRow() hands out a reference to a QTestData, which cannot be
        // copied, and a lambda's deduced return type would drop the reference and try to copy it.
        auto row = [](const char* name) { return &QTest::newRow(name); };
        *row("framed") << kFramedHead + chunk('H', a_.header) << false << true
                       << FailureKind::Dropped << StreamKind::Framed;
        *row("framed without content type")
            << "HTTP/1.0 200 OK\r\n\r\n" + chunk('H', a_.header) << false << true
            << FailureKind::Dropped << StreamKind::Framed;
        *row("audio/mpeg") << "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3 << false
                           << true << FailureKind::Dropped << StreamKind::Plain;
        *row("application/ogg, LF line ends")
            << "HTTP/1.1 200 OK\nContent-Type: application/ogg\n\nOggS" + mp3 << false << true
            << FailureKind::Dropped << StreamKind::Plain;
        *row("ICY, no content type") << "ICY 200 OK\r\nicy-name: X\r\n\r\n" + mp3 << false << true
                                     << FailureKind::Dropped << StreamKind::Plain;
        *row("404") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n") +
                           html
                    << true << false << FailureKind::NotFound << StreamKind::Plain;
        *row("403") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << true << false
                    << FailureKind::Forbidden << StreamKind::Plain;
        *row("500 with framing") << "HTTP/1.0 500 Internal Server Error\r\n\r\n" +
                                        chunk('H', a_.header)
                                 << true << false << FailureKind::ServerError << StreamKind::Plain;
        *row("random bytes") << noise << false << false << FailureKind::NotAStream
                             << StreamKind::Plain;
        *row("text/html") << "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                                 html
                          << true << false << FailureKind::NotAStream << StreamKind::Plain;
        *row("a web page called audio")
            << "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n  " + html << false
            << false << FailureKind::NotAStream << StreamKind::Plain;
        // A playlist is read whole by whoever asked (see readBody).
        *row("a playlist") << QByteArray(
                                  "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n"
                                  "http://radio.example/stream.mp3\n")
                           << true << true << FailureKind::NotAStream << StreamKind::Playlist;
        *row("a playlist that stays open")
            << QByteArray(
                   "HTTP/1.0 200 OK\r\nContent-Type: "
                   "text/plain\r\n\r\n[playlist]\nFile1=http://h/\n")
            << false << true << FailureKind::NotAStream << StreamKind::Playlist;
        *row("a head without end")
            << "HTTP/1.0 200 OK\r\nX-Filler: " + QByteArray(20000, 'x') << false << false
            << FailureKind::NotAStream << StreamKind::Plain;
        *row("framed, header not ASF") << kFramedHead + chunk('H', QByteArray(600, 'h')) << false
                                       << false << FailureKind::NotAStream << StreamKind::Plain;
        *row("framed, header cut short by a packet")
            << kFramedHead + chunk('H', a_.header.left(200)) + chunk('D', a_.packets[0]) << false
            << false << FailureKind::NotAStream << StreamKind::Plain;
        *row("closed after the head")
            << kFramedHead << true << false << FailureKind::Dropped << StreamKind::Plain;
        *row("closed inside the head") << QByteArray("HTTP/1.0 200 OK\r\nContent-") << true << false
                                       << FailureKind::Dropped << StreamKind::Plain;
        *row("closed inside the first header")
            << kFramedHead + chunk('H', a_.header).left(300) << true << false
            << FailureKind::Dropped << StreamKind::Plain;
        *row("silent after the head")
            << kFramedHead << false << false << FailureKind::Stalled << StreamKind::Plain;
        *row("silent inside the first header")
            << kFramedHead + chunk('H', a_.header).left(300) << false << false
            << FailureKind::Stalled << StreamKind::Plain;
        *row("never answers") << QByteArray() << false << false << FailureKind::Stalled
                              << StreamKind::Plain;
    }
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closes);
        QFETCH(bool, starts);
        QFETCH(FailureKind, failure);
        QFETCH(StreamKind, kind);
        // Short where the deadline is what ends it, long where it must not be.
        const int deadlineMs = !starts && failure == FailureKind::Stalled ? 600 : 3000;
        Station station(answer.isEmpty() ? Script{} : Script{{answer}}, closes);
        HttpStation reader(connectTo(station.port()), *abort_);
        // No row expects Refused, so a start() that fails without setting the failure does not
        // pass by accident.
        FailureKind got = FailureKind::Refused;
        // Taken after the connection is made, so the time measured is that of start() alone.
        const auto before = Clock::now();
        const bool ok =
            reader.start(target(station.port()), engine::Deadline::in(deadlineMs, *abort_), &got);
        const int tookMs = msSince(before);
        QCOMPARE(ok, starts);
        if (ok) {
            QCOMPARE(reader.kind(), kind);
        } else {
            QCOMPARE(got, failure);
        }
        if (got == FailureKind::Stalled) {
            // With a deadline of 600 ms the accepted range is 595 to 2599 ms. The lower bound
            // shows that start() did wait for more data; the upper one leaves room for a busy
            // machine.
            QVERIFY2(tookMs >= deadlineMs - 5 && tookMs < deadlineMs + 2000,
                     qPrintable(QString::number(tookMs)));
        } else {
            // Nothing else waits for the deadline.
            QVERIFY2(tookMs < deadlineMs, qPrintable(QString::number(tookMs)));
        }
    }

    void redirects_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("301") << QByteArray("HTTP/1.1 301 Moved\r\nLocation: https://h/x\r\n\r\n")
                             << "https://h/x" << true;
        // The header's name is in lower case here and must be found all the same. The relative
        // location comes back as sent, so resolving it against the old address is up to the
        // caller.
        QTest::newRow("302, relative")
            << QByteArray("HTTP/1.0 302 Found\r\nlocation: ../x\r\n\r\n") << "../x" << false;
        QTest::newRow("303") << QByteArray("HTTP/1.1 303 See Other\r\nLocation: /x\r\n\r\n") << "/x"
                             << false;
        QTest::newRow("307") << QByteArray("HTTP/1.1 307 Temporary\r\nLocation: /x\r\n\r\n") << "/x"
                             << false;
        QTest::newRow("308") << QByteArray("HTTP/1.1 308 Permanent\r\nLocation: /x\r\n\r\n") << "/x"
                             << true;
        // Without a place to go, a redirect is only an answer that is not a stream.
        QTest::newRow("302 without Location")
            << QByteArray("HTTP/1.1 302 Found\r\n\r\n") << "" << false;
    }
    void redirects() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, location);
        QFETCH(bool, permanent);
        Station station({{answer}}, false);
        HttpStation reader(connectTo(station.port()), *abort_);
        FailureKind got = FailureKind::Refused;
        // A redirect is reported as a failed start with NotAStream, the same kind as for a web
        // page. redirect() is what tells the caller that there is somewhere else to go.
        QVERIFY(!reader.start(target(station.port()), engine::Deadline::in(3000, *abort_), &got));
        QCOMPARE(got, FailureKind::NotAStream);
        // The row without a Location has no target, so redirect() must be empty, and the lines
        // below, which dereference it, are not reached.
        if (location.isEmpty()) {
            QVERIFY(!reader.redirect());
            return;
        }
        QVERIFY(reader.redirect());
        QCOMPARE(QString::fromStdString(reader.redirect()->location), location);
        QCOMPARE(reader.redirect()->permanent, permanent);
    }

    // A playlist's body is read whole, in however many pieces it comes, and a
    // body too long for a playlist is refused rather than kept.
    void playlistBodies() {
        // The last bytes of this string already belong to the body: a UTF-8 byte-order mark and
        // the playlist's first line.
        const QByteArray head =
            "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n\xEF\xBB\xBF[playlist]\r\n";
        QByteArray entries;
        for (int i = 1; i <= 40; ++i) {
            entries += "File" + QByteArray::number(i) + "=http://radio.example/" +
                       QByteArray::number(i) + "\r\n";
        }
        {
            Station station(trickled(head + entries, 64, 5), true);
            // The expected body starts 4 bytes after the beginning of the blank line's sequence,
            // so it includes the byte-order mark. readBody() leaves that mark in place for UTF-8.
            readsPlaylist(station, head.mid(head.indexOf("\r\n\r\n") + 4) + entries);
        }
        {
            // The body is the longest playlist allowed plus the 15 bytes that `head` already holds
            // of it, 3 for the byte-order mark and 12 for the first line, so it is just over the
            // limit.
            const QByteArray huge = head + QByteArray(int(engine::kLongestPlaylist), '#');
            Station station({{huge}}, true);
            HttpStation reader(connectTo(station.port()), *abort_);
            FailureKind got = FailureKind::Refused;
            // start() still succeeds, because the beginning of the body is enough to recognise a
            // playlist. The length is found out while readBody() collects it.
            QVERIFY(
                reader.start(target(station.port()), engine::Deadline::in(3000, *abort_), &got));
            std::string body;
            QVERIFY(!reader.readBody(&body, engine::Deadline::in(3000, *abort_)));
            QCOMPARE(reader.failure(), FailureKind::NotAStream);
        }
    }

    // A playlist written in UTF-16, as older Windows tools write them, is a
    // playlist even where its byte-order mark (FF FE) could begin an MPEG frame
    // and the answer says MP3, and though its first bytes, as they trickle in,
    // say nothing yet; its body is read as UTF-8.
    void utf16Playlist() {
        const QString asx =
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<!-- 澜翎电台 -->\r\n"
            "<asx version=\"3.0\"><entry><title>晚间新闻</title>"
            "<ref href=\"http://radio.example/news\"/></entry></asx>\r\n";
        QByteArray body("\xFF\xFE");
        // Low byte first, matching the FF FE mark: "<" (U+003C) becomes 3C 00.
        for (const QChar c : asx) {
            body += char(c.unicode() & 0xFF);
            body += char(c.unicode() >> 8);
        }
        const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
        // The head is 45 bytes long, so the third send of 16 carries its last 13 bytes and the
        // first 3 of the body, FF FE 3C. The reader has to wait for more instead of judging by
        // those.
        Station station(trickled(head + body, 16, 5), true);
        // toUtf8() adds no byte-order mark, so the UTF-16 mark must be gone from the body. The
        // words encoding="UTF-16" inside it stay as they were.
        readsPlaylist(station, asx.toUtf8());
    }

    void silenceMidStreamStalls() {
        Station station({{kFramedHead + chunk('H', a_.header) + chunk('D', a_.packets[0])}}, false);
        auto reader = started(station);
        QVERIFY(reader);
        // 300 ms without data ends the read. The header and the packet sent before the silence
        // have been delivered by then, as the comparison below checks.
        const Outcome segment = readSegment(*reader, 300);
        QCOMPARE(segment.last, -1);
        QCOMPARE(reader->failure(), FailureKind::Stalled);
        QVERIFY(segment.bytes == a_.header + a_.packets[0]);

        // Each read waits for its own stall time, no longer.
        uint8_t byte = 0;
        const auto before = Clock::now();
        // A stall does not finish the reader for good. This read waits its full 300 ms again; one
        // that merely repeated the old failure would return at once and miss the lower bound of
        // 295.
        QCOMPARE(reader->read(&byte, 1, 300), -1);
        const int tookMs = msSince(before);
        QVERIFY2(tookMs >= 295 && tookMs < 2300, qPrintable(QString::number(tookMs)));
        QCOMPARE(reader->failure(), FailureKind::Stalled);
    }

    void abortEndsAWaitingRead() {
        Station station({{kFramedHead + chunk('H', a_.header)}}, false);
        auto reader = started(station);
        QVERIFY(reader);
        std::vector<uint8_t> buffer(a_.header.size());
        // start() has taken in the whole first header, so a single read with enough room returns
        // it complete. After that the station has nothing more to send, and the next read must
        // wait.
        QCOMPARE(reader->read(buffer.data(), int(buffer.size()), 5000), a_.header.size());

        Clock::time_point abortedAt;
        std::thread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Written before raise() and read after join(), so the two threads do not touch it at
            // the same time.
            abortedAt = Clock::now();
            abort_->raise();
        });
        // The 20 seconds are far beyond the second allowed below, so a read that missed the abort
        // and ended by stalling fails the test.
        const int n = reader->read(buffer.data(), int(buffer.size()), 20000);
        // Taken before the join, so the time to end the other thread is not counted as lateness of
        // the read.
        const auto returnedAt = Clock::now();
        user.join();
        QCOMPARE(n, -1);
        const int lateMs = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - abortedAt).count());
        // The wait is cut into 50 ms slices; a busy machine may add to that.
        QVERIFY2(lateMs < 1000, qPrintable(QString::number(lateMs)));
    }

    // Plain audio: the ICY metadata blocks are taken out, and their titles kept.
    void plainAudioWithTitles_data() {
        QTest::addColumn<int>("metaint");
        QTest::addColumn<QList<QByteArray>>("blocks");  // after each `metaint` bytes of audio
        QTest::addColumn<QStringList>("titles");        // as they are seen, in order
        QTest::addColumn<int>("piece");                 // bytes in each send

        // The apostrophes in the second title show that it ends at the quote before the semicolon,
        // not at the first quote. A block that holds only a StreamUrl, or is empty, leaves the
        // current title as it is.
        QTest::newRow("titles, a change, a repeat, empty blocks")
            << 1000
            << QList<QByteArray>{"StreamTitle='First Song';StreamUrl='';",
                                 "",
                                 "StreamTitle='Guns N' Roses - Don't Cry';StreamUrl='';",
                                 "StreamTitle='Guns N' Roses - Don't Cry';",
                                 "StreamUrl='x';",
                                 ""}
            << QStringList{"First Song", "Guns N' Roses - Don't Cry"} << 4096;
        QTest::newRow("sent 7 bytes at a time")
            << 100 << QList<QByteArray>{"StreamTitle='One';", "StreamTitle='Two';", "", ""}
            << QStringList{"One", "Two"} << 7;
        // E9 followed by a space is not valid UTF-8, so the title has to be taken as another
        // encoding. The next row is not valid UTF-8 either but must come out as GBK, so the two
        // together test the choice between the fallbacks.
        QTest::newRow("a title in Latin-1")
            << 500 << QList<QByteArray>{"StreamTitle='Caf\xe9 del Mar';"}
            << QStringList{QString::fromUtf8("Caf\xc3\xa9 del Mar")} << 4096;
        QTest::newRow("a title in GBK")
            << 500
            << QList<QByteArray>{"StreamTitle='" +
                                 QByteArray::fromHex("cdedbce4d0c2cec5202d20b5dad2bbccf5") + "';"}
            << QStringList{"晚间新闻 - 第一条"} << 4096;
        // The answer has no icy-metaint header, so text that looks like a title is part of the
        // audio and must be passed on.
        QTest::newRow("no metadata: the body as it is")
            << 0 << QList<QByteArray>{"StreamTitle='Not a title';"} << QStringList{} << 4096;
    }
    void plainAudioWithTitles() {
        QFETCH(int, metaint);
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(QStringList, titles);
        QFETCH(int, piece);

        QRandomGenerator random(11);
        QByteArray audio;
        QByteArray body;
        for (const QByteArray& text : blocks) {
            QByteArray run;
            for (int i = 0; i < (metaint > 0 ? metaint : 300); ++i) {
                run += char(random.bounded(256));
            }
            audio += run;
            body += run;
            if (metaint > 0) {
                QByteArray block = text;
                // A block is padded with zeros to a multiple of 16 and preceded by its length in
                // units of 16. "StreamTitle='One';" has 18 bytes, gets 14 more, and its length
                // byte is 2. An empty block needs no padding and is just the byte 0.
                block.append((16 - block.size() % 16) % 16, '\0');
                body += char(block.size() / 16) + block;
            } else {
                audio += text;  // with no interval, these are audio bytes like any others
                body += text;
            }
        }
        // Shorter than any interval used here, so the stream ends in the middle of a run of audio,
        // and those last 4 bytes must come through with no block after them.
        body += "tail";
        audio += "tail";
        QByteArray head = "ICY 200 OK\r\nicy-name: Rig Radio\r\nContent-Type: audio/mpeg\r\n";
        if (metaint > 0) {
            head += "icy-metaint: " + QByteArray::number(metaint) + "\r\n";
        }
        // The small pieces are sent 1 ms apart to keep them from arriving together. At 7 bytes
        // each, both the length bytes and the titles get split.
        Station station(trickled(head + "\r\n" + body, piece, piece < 100 ? 1 : 0));
        auto reader = started(station);
        QVERIFY(reader);
        QCOMPARE(reader->kind(), StreamKind::Plain);
        QCOMPARE(QString::fromStdString(reader->stationName()), QString("Rig Radio"));

        QByteArray got;
        QStringList seen;
        // Smaller than 100, the shortest interval, so a read cannot run across two metadata
        // blocks. That way no title is replaced before the loop below has looked at it.
        std::vector<uint8_t> buffer(61);
        for (;;) {
            const int n = reader->read(buffer.data(), int(buffer.size()), 5000);
            QVERIFY(n >= 0);
            if (n == 0) {
                break;
            }
            got.append(reinterpret_cast<const char*>(buffer.data()), n);
            const QString title = QString::fromStdString(reader->title());
            // title() keeps returning the current title after each read, so one is noted only when
            // it differs from the last one seen.
            if (!title.isEmpty() && (seen.isEmpty() || seen.last() != title)) {
                seen << title;
            }
        }
        QCOMPARE(got.size(), audio.size());
        QVERIFY(got == audio);
        QCOMPARE(seen, titles);
        // The serial counts titles received, repeats included. In the first row it is 3, for three
        // blocks with a StreamTitle, though `seen` holds just two titles.
        uint64_t serial = 0;
        reader->title(&serial);
        int arrived = 0;
        for (const QByteArray& text : blocks) {
            arrived += metaint > 0 && text.contains("StreamTitle='") ? 1 : 0;
        }
        QCOMPARE(int(serial), arrived);
        QVERIFY(!reader->nextSegment());
        QCOMPARE(reader->failure(), FailureKind::Dropped);
    }

    // A chunked answer plays as the same answer unchunked would: not a byte of
    // the framing reaches the demuxer, however the sends cut it, and the last
    // chunk ends the stream though the connection stays open.
    void chunkedAudioComesOutWhole_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("awkwardCuts");
        QTest::addColumn<int>("metaint");
        const QByteArray http11 = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n";
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
        QTest::newRow("cut inside size lines and line ends") << http11 + chunked << true << 0;
        QTest::newRow("sent at once") << http11 + chunked << false << 0;
        // ICY titles inside the chunks: taken out after the chunks are.
        QTest::newRow("ICY titles, HTTP/1.0")
            << "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 1000\r\n" + chunked
            << true << 1000;
        // The length of 100 contradicts the chunks and must lose: the whole MP3 is expected, over
        // 40000 bytes.
        QTest::newRow("a length beside the chunks")
            << http11 + "Content-Length: 100\r\n" + chunked << true << 0;
    }
    void chunkedAudioComesOutWhole() {
        QFETCH(QByteArray, head);
        QFETCH(bool, awkwardCuts);
        QFETCH(int, metaint);
        QByteArray body = mp3_;
        if (metaint > 0) {
            body.clear();
            for (int at = 0; at < mp3_.size(); at += metaint) {
                body += mp3_.mid(at, metaint);
                // A block goes in only where more audio follows, so the body ends with audio and
                // not with a block.
                if (at + metaint < mp3_.size()) {
                    // Length byte 2, then 32 bytes: 22 of text and 10 zeros. The size of 33 is
                    // given because the zeros would otherwise end the string early. The later
                    // blocks are a single 0 and leave this title standing.
                    body += at == 0
                                ? QByteArray("\x02StreamTitle='Chunked';\0\0\0\0\0\0\0\0\0\0", 33)
                                : QByteArray(1, '\0');
                }
            }
        }
        std::vector<int> cuts;
        const QByteArray chunks = chunkedEncoding(body, kAwkwardSizes, &cuts);
        // Makes sure that the body was really cut up into many chunks, so the rows with awkward
        // cuts test what they claim to.
        QVERIFY(cuts.size() > 50);
        // The cuts are moved by the head plus the 2 bytes of the blank line added here. The blocks
        // further down have that blank line in their `head` already and shift by its size alone.
        Station station(awkwardCuts
                            ? cutAt(head + "\r\n" + chunks, shifted(cuts, head.size() + 2), 1)
                            : Script{{head + "\r\n" + chunks}},
                        false);
        auto reader = started(station);
        QVERIFY(reader);
        QCOMPARE(reader->kind(), StreamKind::Plain);
        // The first chunks hold 1 and 2 bytes, so the format can be recognised only if the first
        // look is at decoded bytes gathered from several chunks.
        QCOMPARE(QByteArray(reader->format()), QByteArray("mp3"));

        // The station stays connected: only the last chunk can end the stream
        // (a stall would be -1).
        const Outcome out = readSegment(*reader);
        QCOMPARE(out.last, 0);
        QCOMPARE(out.bytes.size(), mp3_.size());
        QVERIFY(out.bytes == mp3_);
        QVERIFY(!reader->nextSegment());
        QCOMPARE(reader->failure(), FailureKind::Dropped);
        if (metaint > 0) {
            QCOMPARE(QString::fromStdString(reader->title()), QString("Chunked"));
        }
    }

    // A playlist's body is looked at and read decoded, and a body asked for as
    // it comes (an HLS segment) comes decoded too.
    void chunkedPlaylistAndRawBodies() {
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n\r\n";
        QByteArray entries = "[playlist]\r\nNumberOfEntries=40\r\n";
        for (int i = 1; i <= 40; ++i) {
            entries += "File" + QByteArray::number(i) + "=http://radio.example/" +
                       QByteArray::number(i) + "\r\n";
        }
        {
            // Unchunked, the body would begin with a size line, and no playlist
            // would be seen in it.
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + chunked;
            std::vector<int> cuts;
            const QByteArray chunks = chunkedEncoding(entries, kAwkwardSizes, &cuts);
            Station station(cutAt(head + chunks, shifted(cuts, head.size()), 2), false);
            readsPlaylist(station, entries);
        }
        {
            // Random bytes cannot be mistaken for any format, which fits a test of a body passed
            // on unexamined. The fixed seed makes the run repeatable.
            QRandomGenerator random(5);
            QByteArray segment;
            for (int i = 0; i < 30000; ++i) {
                segment += char(random.bounded(256));
            }
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n" + chunked;
            std::vector<int> cuts;
            const QByteArray chunks = chunkedEncoding(segment, kAwkwardSizes, &cuts);
            Station station(cutAt(head + chunks, shifted(cuts, head.size()), 1), false);
            HttpStation reader(connectTo(station.port()), *abort_);
            FailureKind got = FailureKind::Refused;
            // Expect::Anything makes start() accept the body without judging what it is, and the
            // kind becomes Raw. The chunked encoding is still taken off, since it belongs to the
            // transport and not to the content.
            QVERIFY(reader.start(target(station.port()), engine::Deadline::in(3000, *abort_), &got,
                                 engine::Expect::Anything));
            QCOMPARE(reader.kind(), StreamKind::Raw);
            const Outcome out = readSegment(reader);
            QCOMPARE(out.last, 0);
            QVERIFY(out.bytes == segment);
            QCOMPARE(reader.failure(), FailureKind::Dropped);
        }
    }

    // Chunks that make no sense are not a stream: found out at once, before a
    // stall could be (the station stays silent and connected), and what came
    // before the fault is delivered.
    void brokenChunks_data() {
        QTest::addColumn<QByteArray>("before");  // sent at once
        QTest::addColumn<QByteArray>("after");   // sent once the stream has started
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("delivered");  // bytes of the MP3
        // A good first chunk, "1f40" for 8000 bytes, which is enough for start() to succeed. The
        // rows that use it place their fault in the chunk after it.
        const QByteArray first = QByteArray::number(8000, 16) + "\r\n" + mp3_.left(8000) + "\r\n";
        QTest::newRow("no size") << "\r\n" + mp3_.left(8000) << QByteArray() << false << 0;
        // Seventeen hex digits, exactly 2 to the power of 64. A parser that let it wrap around
        // would get 0 and take the line for the end of the body.
        QTest::newRow("a size past 64 bits")
            << "10000000000000000\r\n" + mp3_.left(8000) << QByteArray() << false << 0;
        // The first chunk is whole, but "zz" stands where the next size should be. start() wants
        // more than 8 bytes to judge by, so it meets the fault itself.
        QTest::newRow("broken within the first look")
            << "8\r\n" + mp3_.left(8) + "\r\nzz" << QByteArray() << false << 0;
        // "10" is hex for 16, and those bytes arrive before the missing line end is noticed, so
        // 8000 + 16 = 8016 bytes are delivered.
        QTest::newRow("no line end after the data")
            << first << "10\r\n" + mp3_.mid(8000, 16) + "xx" << true << 8016;
        // The size is readable, but the line's end never comes. The reader must give up on a line
        // this long instead of collecting it until it stalls.
        QTest::newRow("an endless size line")
            << first << "10;" + QByteArray(5000, 'x') << true << 8000;
    }
    void brokenChunks() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, starts);
        QFETCH(int, delivered);
        // The pause keeps the fault out of what start() sees.
        Station station(
            {{"HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: chunked\r\n\r\n" +
                  before,
              1500},
             {after}},
            false);
        HttpStation reader(connectTo(station.port()), *abort_);
        FailureKind got = FailureKind::Refused;
        QCOMPARE(reader.start(target(station.port()), engine::Deadline::in(5000, *abort_), &got),
                 starts);
        // Here the verdict came while the station was still in its pause of 1500 ms. Its
        // destructor cuts the pause short, so these rows do not take that long.
        if (!starts) {
            QCOMPARE(got, FailureKind::NotAStream);
            return;
        }
        const Outcome out = readSegment(reader);
        // -1 with NotAStream shows that the fault itself ended the read. With the station silent
        // and connected, a reader that just waited would have reported Stalled.
        QCOMPARE(out.last, -1);
        QCOMPARE(reader.failure(), FailureKind::NotAStream);
        QVERIFY(out.bytes == mp3_.left(delivered));
    }

    // With a length given, the body ends there though the connection stays
    // open (a stall would be -1, and readBody false), and nothing after it is
    // taken for the body.
    void bodyOfKnownLength() {
        {
            const QByteArray head =
                "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                QByteArray::number(mp3_.size()) + "\r\n\r\n";
            // The start of another answer follows the MP3, and the sends are not cut where the
            // body ends, so its last bytes can arrive together with bytes that must be left out.
            Station station(trickled(head + mp3_ + "HTTP/1.1 200 OK\r\n", 5000, 1), false);
            auto reader = started(station);
            QVERIFY(reader);
            const Outcome out = readSegment(*reader);
            QCOMPARE(out.last, 0);
            QVERIFY(out.bytes == mp3_);
            QCOMPARE(reader->failure(), FailureKind::Dropped);
        }
        {
            const QByteArray list = "#EXTM3U\nhttp://radio.example/a.mp3\n";
            Station station({{"HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\n"
                              "Content-Length: " +
                              QByteArray::number(list.size()) + "\r\n\r\n" + list + "junk"}},
                            false);
            // "junk" comes in the same send as the list. readBody() has to stop at the given
            // length and return true, although the connection neither closes nor sends anything
            // more.
            readsPlaylist(station, list);
        }
    }
};

// Runs without a QCoreApplication. No event loop is needed, since the processes are waited for
// with blocking calls and the sockets here are plain system sockets. The include below brings in
// the moc output that a Q_OBJECT class in a .cpp file requires.
QTEST_APPLESS_MAIN(HttpStationTest)
#include "http_station_test.moc"
