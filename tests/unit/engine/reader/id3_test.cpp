/*
 * Builds ID3v2 tags byte by byte and checks how long a tag is said to be and which title is read
 * from it. The helpers nest: numbers go into a frame, frames into the body of a tag, and the tag
 * puts its header before them, so a row can spoil one layer and leave the others valid. The last
 * test takes its tags from a real encoder instead and needs an ffmpeg program with libmp3lame that
 * can be started by name.
 */
#include <QProcess>
#include <QTest>

#include "engine/reader/id3.h"

namespace {

// Seven bits go into each byte, lowest last, so the top bit of every byte stays clear: 257 is 2 *
// 128 + 1 and becomes 00 00 02 01. Four bytes hold 28 bits; anything above is lost.
QByteArray syncsafe(uint32_t n) {
    QByteArray b(4, '\0');
    for (int i = 3; i >= 0; --i, n >>= 7) {
        b[i] = char(n & 0x7F);
    }
    return b;
}

// Full eight-bit bytes, highest first: 300 in three bytes is 00 01 2C. Bits that do not fit are
// dropped.
QByteArray bigEndian(uint32_t n, int bytes) {
    QByteArray b(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, n >>= 8) {
        b[i] = char(n & 0xFF);
    }
    return b;
}

// A frame as tag version `v` writes it (2.2: 3-byte id and size; 2.3: plain size;
// 2.4: syncsafe size), with the format flags in the second flag byte.
QByteArray frame(int v, const QByteArray& id, const QByteArray& data, char flags = 0) {
    // A 2.2 frame has no flag bytes, so `flags` is ignored here.
    if (v == 2) {
        return id + bigEndian(data.size(), 3) + data;
    }
    // Below 128 both forms give the same bytes, as in the short frames of these tests.
    const QByteArray size = v == 3 ? bigEndian(data.size(), 4) : syncsafe(data.size());
    return id + size + '\0' + flags + data;
}

// The size counts only the body, not the ten bytes of this header. The version is wrapped in a
// QByteArray because adding a char to a string literal would move the pointer instead of
// appending.
QByteArray tag(int v, const QByteArray& body, char flags = 0) {
    return "ID3" + QByteArray(1, char(v)) + '\0' + flags + syncsafe(body.size()) + body;
}

// 0xFF followed by 0x00 or by a byte with its top three bits set gets a 0x00 between.
QByteArray unsynchronised(const QByteArray& b) {
    QByteArray out;
    for (int i = 0; i < b.size(); ++i) {
        out += b[i];
        // A 0xFF at the very end gets its zero too, and testing for the end first keeps b[i + 1]
        // inside the array. FF E0 73 becomes FF 00 E0 73.
        if (uchar(b[i]) == 0xFF &&
            (i + 1 == b.size() || b[i + 1] == 0 || uchar(b[i + 1]) >= 0xE0)) {
            out += '\0';
        }
    }
    return out;
}

// The leading zero is the frame's encoding byte, which says Latin-1. The text ends at its first
// zero byte, so a terminator has to be appended by the caller.
QByteArray latin1(const char* s) {
    return QByteArray(1, '\0') + s;
}

// A frame without a title, which the reader must step over by its size. It is laid out for 2.3 and
// fits only tags of that version.
const QByteArray kArtist = frame(3, "TPE1", latin1("Artist"));

}  // namespace

class Id3Test : public QObject {
    Q_OBJECT
  private slots:
    void length_data() {
        QTest::addColumn<QByteArray>("bytes");
        // A length covers the header as well, and 0 means that the bytes do not begin a tag.
        QTest::addColumn<int>("length");  // -1: too few bytes to tell
        // The size is 2 * 128 + 1 = 257, and the header's ten bytes make it 267.
        QTest::newRow("v2.4") << QByteArray("ID3\x04\x00\x00\x00\x00\x02\x01", 10) << 267;
        QTest::newRow("v2.3, largest")
            << QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) << 10 + 0x0FFFFFFF;
        QTest::newRow("v2.2, audio follows")
            << QByteArray("ID3\x02\x00\x00\x00\x00\x00\x05\xFF\xFB", 12) << 15;
        // The flag 0x10 announces a footer of ten more bytes: 10 + 5 + 10 = 25. In 2.3 the same
        // bit adds nothing, hence 15 in the next row.
        QTest::newRow("v2.4 footer") << QByteArray("ID3\x04\x00\x10\x00\x00\x00\x05", 10) << 25;
        QTest::newRow("v2.3 has no footer")
            << QByteArray("ID3\x03\x00\x10\x00\x00\x00\x05", 10) << 15;
        QTest::newRow("size byte with its top bit")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x80\x00", 10) << 0;
        // The first bad size byte settles it, though three are still to come; no further bytes
        // could make this a tag.
        QTest::newRow("bad size byte told early") << QByteArray("ID3\x04\x00\x00\x81", 7) << 0;
        QTest::newRow("unknown version") << QByteArray("ID3\x05\x00\x00\x00\x00\x00\x00", 10) << 0;
        QTest::newRow("version 1?") << QByteArray("ID3\x01", 4) << 0;
        QTest::newRow("revision 0xFF") << QByteArray("ID3\x04\xFF\x00\x00\x00\x00\x00", 10) << 0;
        QTest::newRow("ID3v1") << QByteArray("TAG") << 0;
        QTest::newRow("MP3 frame") << QByteArray("\xFF\xFB\x90\x00", 4) << 0;
        QTest::newRow("one byte, not I") << QByteArray("X") << 0;
        // Nothing, like "ID" below, may still become a tag, so the answer is that more bytes are
        // needed, not 0.
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("ID") << QByteArray("ID") << -1;
        QTest::newRow("header cut") << QByteArray("ID3\x04\x00\x00\x00\x00\x02", 9) << -1;
    }
    void length() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        const auto got = engine::id3TagLength(bytes.toStdString());
        // An empty optional becomes -1, which keeps "cannot tell yet" apart from the 0 of "no
        // tag".
        QCOMPARE(got ? int(*got) : -1, length);
    }

    void title_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QString>("title");
        const QByteArray padding(64, '\0');
        // The pair D83C DFB5, each half with its low byte first.
        const QByteArray noteLe("\xFF\xFE\x3C\xD8\xB5\xDF", 6);  // BOM, U+1F3B5 in UTF-16LE

        QTest::newRow("2.3 Latin-1, after another frame")
            << tag(3, kArtist + frame(3, "TIT2", latin1("Caf\xE9")) + padding) << "Café";
        QTest::newRow("2.4 UTF-8")
            << tag(4, frame(4, "TIT2", "\x03" + QByteArray("日本 ♪"))) << "日本 ♪";
        QTest::newRow("2.3 UTF-16 little-endian with a surrogate pair")
            << tag(3, frame(3, "TIT2", QByteArray(1, '\1') + noteLe + QByteArray("!\0", 2)))
            << "\U0001F3B5!";
        QTest::newRow("2.4 UTF-16 big-endian byte-order mark")
            << tag(4, frame(4, "TIT2", QByteArray("\x01\xFE\xFF\x00\xE9\x00\x21", 7))) << "é!";
        // Without a mark the text is read as big-endian: 00 41 is "A".
        QTest::newRow("UTF-16 without byte-order mark")
            << tag(3, frame(3, "TIT2", QByteArray("\x01\x00\x41\x00\x42", 5))) << "AB";
        QTest::newRow("UTF-16BE, terminated")
            << tag(4, frame(4, "TIT2", QByteArray("\x02\x00\x41\x00\x00\x00\x42", 7))) << "A";
        // Half a pair becomes the replacement character, and reading goes on with the next unit.
        QTest::newRow("unpaired surrogate")
            << tag(4, frame(4, "TIT2", QByteArray("\x02\xD8\x00\x00\x41", 5))) << "\uFFFDA";
        QTest::newRow("odd byte of UTF-16 ignored")
            << tag(4, frame(4, "TIT2", QByteArray("\x02\x00\x41\x00", 4))) << "A";
        QTest::newRow("2.4 several strings: the first")
            << tag(4, frame(4, "TIT2", QByteArray("\x03One\0Two", 8))) << "One";
        // The encoding byte is not taken at its word: as Latin-1 these bytes would give eight
        // accented letters and signs instead of four Chinese characters.
        QTest::newRow("said Latin-1, written GBK")
            << tag(3,
                   frame(3, "TIT2", QByteArray(1, '\0') + QByteArray::fromHex("cdedbce4d0c2cec5")))
            << "晚间新闻";
        QTest::newRow("said Latin-1, written Windows-1252")
            << tag(3, frame(3, "TIT2", latin1("\x93Hey\x94"))) << "“Hey”";
        QTest::newRow("said UTF-8, written Latin-1")
            << tag(4, frame(4, "TIT2", "\x03" + QByteArray("Caf\xE9"))) << "Café";
        QTest::newRow("white space and terminator trimmed")
            << tag(3, frame(3, "TIT2", latin1("  Song \n") + '\0')) << "Song";
        QTest::newRow("2.2 TT2") << tag(2, frame(2, "TP1", latin1("A")) +
                                               frame(2, "TT2", latin1("Old")))
                                 << "Old";
        // In 2.3 the size of the extended header leaves out its own four bytes: 6 means that 4 + 6
        // = 10 bytes come before the first frame. In 2.4, the next row, it is syncsafe and counts
        // itself, so 6 is all there is to skip.
        QTest::newRow("2.3 extended header")
            << tag(3,
                   QByteArray("\0\0\0\x06", 4) + QByteArray(6, '\0') +
                       frame(3, "TIT2", latin1("Ext")),
                   0x40)
            << "Ext";
        QTest::newRow("2.4 extended header")
            << tag(4, syncsafe(6) + QByteArray("\x01\x00", 2) + frame(4, "TIT2", latin1("Ext")),
                   0x40)
            << "Ext";
        // The zeros are put in after the frame is built, so its size of 4 counts the text without
        // them; they must be taken out of the whole tag before frames are read. In the 2.4 row
        // below, the frame's size of 5 includes the zero.
        QTest::newRow("2.3 unsynchronised tag")
            << tag(3, unsynchronised(kArtist + frame(3, "TIT2", latin1("\xFF\xE0s"))), char(0x80))
            << "ÿàs";
        QTest::newRow("2.4 unsynchronised frame")
            << tag(4, frame(4, "TIT2", unsynchronised(latin1("\xFF\xE0s")), 0x02)) << "ÿàs";
        // The flag puts four bytes with the length of the data before the encoding byte, and they
        // must not be read as text. The group byte in the next row is skipped likewise.
        QTest::newRow("2.4 data length indicator")
            << tag(4, frame(4, "TIT2", syncsafe(4) + latin1("Len"), 0x01)) << "Len";
        QTest::newRow("2.3 group byte")
            << tag(3, frame(3, "TIT2", "\x07" + latin1("Grp"), 0x20)) << "Grp";

        QTest::newRow("no title") << tag(3, kArtist + padding) << "";
        // A zero where a frame's id should be marks the padding and ends the search.
        QTest::newRow("title after the padding")
            << tag(3, padding + frame(3, "TIT2", latin1("Lost"))) << "";
        QTest::newRow("2.3 compressed")
            << tag(3, frame(3, "TIT2", latin1("Zip"), char(0x80))) << "";
        QTest::newRow("2.4 encrypted") << tag(4, frame(4, "TIT2", latin1("Key"), 0x04)) << "";
        QTest::newRow("unknown encoding") << tag(4, frame(4, "TIT2", "\x07Seven")) << "";
        QTest::newRow("empty frame") << tag(4, frame(4, "TIT2", "")) << "";
        // In a 2.2 header the bit 0x40 means a compressed tag, not an extended header as in the
        // later versions.
        QTest::newRow("2.2 compressed tag") << tag(2, frame(2, "TT2", latin1("Zip")), 0x40) << "";
        // 0x85 has its top bit set and so cannot be part of a 2.4 size.
        QTest::newRow("2.4 frame size not syncsafe")
            << tag(4, QByteArray("TIT2\x00\x00\x00\x85\x00\x00", 10) + latin1("Bad")) << "";
        QByteArray pastTag = tag(4, frame(4, "TIT2", latin1("Beyond")));
        // The body is 17 bytes long, so byte 9 holds the whole size and can go down to 14 without
        // a borrow. All the bytes are still there, but the frame reaches three past the stated
        // end.
        pastTag[9] = char(pastTag[9] - 3);  // the tag ends inside the frame
        QTest::newRow("frame past the tag") << pastTag << "";
        QTest::newRow("tag cut short") << tag(4, frame(4, "TIT2", latin1("Cut"))).chopped(2) << "";
        // The extended header claims 100 bytes in a body of 16.
        QTest::newRow("extended header past the tag")
            << tag(4, syncsafe(100) + frame(4, "TIT2", latin1("X")), 0x40) << "";
        QTest::newRow("not a tag") << QByteArray("\xFF\xFB\x90\x00TIT2", 8) << "";
    }
    void title() {
        // This local hides the helper tag() within the slot; its name has to match the column.
        QFETCH(QByteArray, tag);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(engine::id3Title(tag.toStdString())), title);
    }

    // What FFmpeg writes: UTF-16 in 2.3 for text beyond Latin-1, UTF-8 in 2.4.
    void encoderTags_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("2.3") << "3";
        QTest::newRow("2.4") << "4";
    }
    void encoderTags() {
        QFETCH(QString, version);
        // Beyond Latin-1, so 2.3 needs UTF-16 for it, and the musical note needs a surrogate pair
        // there.
        const QString title = "Café ☕ \U0001F3B5 Ünïcode";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=d=0.1", "-c:a",
                                "libmp3lame", "-metadata", "title=" + title, "-metadata",
                                "artist=Someone", "-id3v2_version", version, "-f", "mp3", "-"});
        // This also fails when ffmpeg cannot be started. The exit code and the output are complete
        // only once it has finished.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const std::string bytes = ffmpeg.readAllStandardOutput().toStdString();
        const auto length = engine::id3TagLength(bytes);
        // The tag must be more than a bare header and must leave audio behind it; the title is
        // then read from the tag's bytes alone.
        QVERIFY(length && *length > 10 && *length < bytes.size());
        QCOMPARE(QString::fromStdString(engine::id3Title(bytes.substr(0, *length))), title);
    }
};

QTEST_MAIN(Id3Test)
#include "id3_test.moc"
