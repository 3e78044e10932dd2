/*
 * Feeds the skin reader streams it must accept or refuse. A stream is a byte count, the unpacked
 * size and zlib data, which unpacks to a signature, a part list and the parts. The tests take the
 * built-in skin apart, damage one thing and pack it again with unpackedOf and streamOf; an
 * undamaged copy packed the same way must be read, so a refusal points to the damage and not to
 * the packer. The last test follows a cut stream and a whole one through the TSkinData component.
 */
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <QtTest>
#include <functional>
#include <utility>
#include <vector>

#include "skin/skin_data.h"
#include "skin/skin_reader.h"

using skin::readSkinStream;

namespace {

using Parts = std::vector<std::pair<QByteArray, QByteArray>>;

// The layout of the unpacked skin, written the way the build's packer does, with
// hooks to damage each field.
struct Layout {
    QByteArray magic = "LSKN";
    quint16 version = 1;
    // Added to the real number of parts in the header, so that the count and the list can
    // disagree.
    int countAdjust = 0;
    // Called for each part before its entry is written, with the true offset and length, which it
    // may change.
    std::function<void(int index, quint32& offset, quint32& length)> entry;
    QByteArray gap;  // bytes between the part list and the first part
};

// The byte order is fixed whatever the host uses: 0x0102 is written as 02 01.
void putU16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putU32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

QByteArray unpackedOf(const Parts& parts, const Layout& layout = {}) {
    // The header takes 8 bytes: 4 of signature, 2 of version, 2 of count. An entry takes a length
    // byte, the name and two 32-bit numbers, so skin.ini needs 1 + 8 + 8 = 17. Offsets count from
    // the start of the unpacked data, so the size of the whole list must be known before the first
    // entry is written.
    qsizetype dir = 8;
    for (const auto& [name, data] : parts) {
        dir += 1 + name.size() + 8;
    }
    QByteArray out = layout.magic;
    putU16(out, layout.version);
    putU16(out, static_cast<quint16>(int(parts.size()) + layout.countAdjust));
    quint32 offset = static_cast<quint32>(dir + layout.gap.size());
    int i = 0;
    for (const auto& [name, data] : parts) {
        quint32 o = offset;
        quint32 l = static_cast<quint32>(data.size());
        if (layout.entry) {
            layout.entry(i, o, l);
        }
        out.append(char(name.size()));
        out.append(name);
        putU32(out, o);
        putU32(out, l);
        // Advances by the real size and not by the altered length, so one damaged entry leaves the
        // others correct.
        offset += static_cast<quint32>(data.size());
        ++i;
    }
    out.append(layout.gap);
    for (const auto& [name, data] : parts) {
        out.append(data);
    }
    return out;
}

QByteArray streamOf(const QByteArray& unpacked, qint64 sizeAdjust = 0) {
    // compressBound gives the worst case, so the buffer is large enough. compress2 then stores the
    // actual length in len, and the buffer is cut to it.
    uLongf len = compressBound(static_cast<uLong>(unpacked.size()));
    QByteArray packed(static_cast<qsizetype>(len), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(packed.data()), &len,
              reinterpret_cast<const Bytef*>(unpacked.constData()),
              static_cast<uLong>(unpacked.size()), 9);
    packed.truncate(static_cast<qsizetype>(len));
    QByteArray out;
    // The count covers the size field and the packed data but not itself: 100 packed bytes give a
    // count of 104 in a stream of 108. sizeAdjust falsifies just the stated unpacked size.
    putU32(out, static_cast<quint32>(4 + packed.size()));
    putU32(out, static_cast<quint32>(unpacked.size() + sizeAdjust));
    return out + packed;
}

const QByteArray& builtin() {
    static const QByteArray stream = skin::builtinSkinStream();
    return stream;
}

// The parts of the built-in skin, in the order they were packed.
Parts builtinParts() {
    const QByteArray unpacked = *skin::unpackSkinStream(builtin(), nullptr);
    const auto map = *skin::splitSkinParts(unpacked, nullptr);
    Parts parts;
    for (const auto& [name, data] : map) {
        parts.emplace_back(name.toLatin1(), data);
    }
    return parts;
}

// The parts are taken by value, so the change stays in the copy and the caller can use its set for
// the next row. A name that is not in the set changes nothing.
Parts with(Parts parts, const QByteArray& name, const std::function<void(QByteArray&)>& change) {
    for (auto& [n, data] : parts) {
        if (n == name) {
            change(data);
        }
    }
    return parts;
}

Parts without(Parts parts, const QByteArray& name) {
    std::erase_if(parts, [&](const auto& p) { return p.first == name; });
    return parts;
}

// A real PNG of the chosen size, so that the image decodes and just its size can be refused.
QByteArray pngOf(QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// data() detaches the copy, so the write does not reach the caller's bytes. The stream must hold
// at least 4 bytes from the given position: 0 is the byte count, 4 the unpacked size.
QByteArray withU32At(QByteArray stream, int at, quint32 v) {
    qToLittleEndian(v, stream.data() + at);
    return stream;
}

// Replaces each occurrence of the text, not one whole line; without a match the description comes
// back unchanged.
QByteArray replaceLine(QByteArray ini, const QByteArray& from, const QByteArray& to) {
    return ini.replace(from, to);
}

}  // namespace

class SkinReaderTest : public QObject {
    Q_OBJECT
  private slots:
    void builtinSkinIsRead() {
        QVERIFY(builtin().size() > 8);
        const auto result = readSkinStream(builtin());
        QVERIFY2(result.skin.has_value(), qPrintable(result.error));
        const skin::Skin& s = *result.skin;
        QCOMPARE(s.name, QStringLiteral("Lanling Blue"));
        QCOMPARE(s.active.face, QColor(0x3c, 0x78, 0xc0));
        // The large image is exactly twice the normal one in both directions, 48 by 14 and 96 by
        // 28.
        QCOMPARE(s.closeButton.normal.size(), QSize(48, 14));
        QCOMPARE(s.closeButton.large.size(), QSize(96, 28));
        QVERIFY(s.styles.count(skin::ControlKind::Button) == 1);
        QVERIFY(s.styles.count(skin::ControlKind::PopupMenu) == 1);
        QVERIFY(s.styles.count(skin::ControlKind::SystemMenu) == 1);
        QVERIFY(s.styles.count(skin::ControlKind::GroupBox) == 1);
        QVERIFY(!s.messageBoxStyle.isEmpty());
        // A repacked copy of the same parts reads the same: the test's packer
        // agrees with the build's.
        QVERIFY(readSkinStream(streamOf(unpackedOf(builtinParts()))).skin.has_value());
    }

    void damagedStreamsAreRefused_data() {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray good = builtin();
        const Parts parts = builtinParts();
        const QByteArray ini = std::find_if(parts.begin(), parts.end(), [](auto& p) {
                                   return p.first == "skin.ini";
                               })->second;
        // Packs the skin again around the new text, so the lengths and offsets fit it and just the
        // description can be refused.
        auto withIni = [&](const QByteArray& text) {
            return streamOf(unpackedOf(with(parts, "skin.ini", [&](QByteArray& d) { d = text; })));
        };

        // The header and the packed data.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("shorter than the byte count") << good.left(3);
        QTest::newRow("no skin: count 0") << withU32At(good, 0, 0);
        // 0xfffffffc is -4 when read as a signed 32-bit number.
        QTest::newRow("no skin: count negative") << withU32At(good, 0, 0xfffffffcu);
        // This row and the next mirror each other: one byte too few and one too many for an
        // unchanged count.
        QTest::newRow("count beyond the data") << good.left(good.size() - 1);
        QTest::newRow("data after the count") << good + QByteArray(1, '\0');
        // Just the two leading numbers remain. A count of 4 is then true, but there is nothing to
        // unpack.
        QTest::newRow("count says only the size") << withU32At(good.left(8), 0, 4);
        // The packed data is good in this row and the next; the stated size misses it by one in
        // each direction.
        QTest::newRow("unpacked size one more") << streamOf(unpackedOf(parts), 1);
        QTest::newRow("unpacked size one less") << streamOf(unpackedOf(parts), -1);
        QTest::newRow("unpacked size zero") << withU32At(good, 4, 0);
        QTest::newRow("unpacked size huge") << withU32At(good, 4, 0x7fffffffu);
        QByteArray flipped = good;
        // XOR with a value other than zero is certain to change the byte, which writing a fixed
        // value is not.
        flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5a);
        QTest::newRow("packed data damaged") << flipped;
        QByteArray cut = good.left(good.size() - 6);
        // The count is corrected after the cut, so the outer length fits and the zlib data itself
        // ends too early.
        QTest::newRow("packed data cut short") << withU32At(cut, 0, quint32(cut.size() - 4));
        const QByteArray twice = streamOf(unpackedOf(parts));
        // The count will include the three extra bytes, so just the end of the zlib data shows
        // that something follows it.
        QByteArray trailing = twice + "xyz";
        QTest::newRow("bytes after the packed data")
            << withU32At(trailing, 0, quint32(trailing.size() - 4));

        // The part list.
        QTest::newRow("no signature") << streamOf(unpackedOf(parts, {.magic = "LSKX"}));
        QTest::newRow("unknown version") << streamOf(unpackedOf(parts, {.version = 2}));
        // Four bytes hold the signature, but the header needs eight.
        QTest::newRow("unpacked too short") << streamOf("LSKN");
        QTest::newRow("no parts") << streamOf(unpackedOf({}));
        // The stated count becomes 65 however many parts the skin has.
        QTest::newRow("too many parts")
            << streamOf(unpackedOf(parts, {.countAdjust = 65 - int(parts.size())}));
        // One more makes the first part's bytes look like another entry; one less, in the next
        // row, leaves the last entry lying between the list and the first part.
        QTest::newRow("count above the list") << streamOf(unpackedOf(parts, {.countAdjust = 1}));
        QTest::newRow("count below the list") << streamOf(unpackedOf(parts, {.countAdjust = -1}));
        QTest::newRow("part past the end") << streamOf(unpackedOf(
            parts, {.entry = [](int i, quint32&, quint32& l) { l += i == 10 ? 1 : 0; }}));
        // In 32 bits the end of this part would wrap round to a small number: 0xffffffff + 10
        // gives 9, which looks as if it lay inside the data. The next row does the same with the
        // length.
        QTest::newRow("offset overflows") << streamOf(unpackedOf(
            parts, {.entry = [](int i, quint32& o, quint32&) { o = i == 3 ? 0xffffffffu : o; }}));
        QTest::newRow("length overflows") << streamOf(unpackedOf(
            parts, {.entry = [](int i, quint32&, quint32& l) { l = i == 3 ? 0xfffffff0u : l; }}));
        // Offset 4 is the version field, inside the header, where no part may begin.
        QTest::newRow("part over the part list") << streamOf(
            unpackedOf(parts, {.entry = [](int i, quint32& o, quint32&) { o = i == 0 ? 4 : o; }}));
        // Moved back by one, the third part starts on the last byte of the second.
        QTest::newRow("parts overlap") << streamOf(
            unpackedOf(parts, {.entry = [](int i, quint32& o, quint32&) { o -= i == 2 ? 1 : 0; }}));
        // The offsets allow for the gap, so each part is still found in its place; just the two
        // bytes before the first part belong to none.
        QTest::newRow("bytes no part holds") << streamOf(unpackedOf(parts, {.gap = "??"}));
        Parts dup = parts;
        // The copy gets an entry and data of its own, so the repeated name is the one thing wrong.
        dup.push_back(parts.front());
        QTest::newRow("a name twice") << streamOf(unpackedOf(dup));
        Parts badName = parts;
        badName.push_back({"../x", "x"});
        QTest::newRow("a name with a path") << streamOf(unpackedOf(badName));
        Parts emptyName = parts;
        emptyName.push_back({"", "x"});
        QTest::newRow("an empty name") << streamOf(unpackedOf(emptyName));

        // The description and what it names.
        QTest::newRow("no description") << streamOf(unpackedOf(without(parts, "skin.ini")));
        // The bytes 0xff and 0xfe do not occur in valid UTF-8.
        QTest::newRow("description not text") << withIni(ini + "\xff\xfe");
        QTest::newRow("line that does not parse") << withIni(ini + "\nnot a setting\n");
        QTest::newRow("setting before a section") << withIni("Name=x\n" + ini);
        // The second value stands under a reopened section heading at the end, far from the first.
        QTest::newRow("setting twice") << withIni(ini + "\n[Border]\nActiveFace=#000000\n");
        QTest::newRow("colour missing") << withIni(replaceLine(ini, "ActiveFace=", "ActiveFaces="));
        // In order: a colour name, five digits, seven digits, a letter that is not hexadecimal,
        // the hash at the end, and a full-width zero. The last has six characters after the hash
        // once decoded, so counting them is not enough.
        for (const char* colour :
             {"blue", "#3c78c", "#3c78c0a", "#3g78c0", "3c78c0#", "#3c78c０"}) {
            QTest::newRow(qPrintable(QStringLiteral("colour %1").arg(QString::fromUtf8(colour))))
                << withIni(
                       replaceLine(ini, "ActiveFace=#3c78c0", QByteArray("ActiveFace=") + colour));
        }
        // The style part it names exists, so the unknown kind is the one reason to refuse it.
        QTest::newRow("style of an unknown kind")
            << withIni(replaceLine(ini, "[Styles]\n", "[Styles]\nGizmo=button.qss\n"));
        QTest::newRow("style part missing") << streamOf(unpackedOf(without(parts, "menu.qss")));
        // 0xc3 opens a two-byte UTF-8 character whose second byte never comes.
        QTest::newRow("style not text")
            << streamOf(unpackedOf(with(parts, "button.qss", [](QByteArray& d) { d += "\xc3"; })));
        QTest::newRow("image missing") << streamOf(unpackedOf(without(parts, "caption-min.png")));
        QTest::newRow("large image missing")
            << streamOf(unpackedOf(without(parts, "caption-close@2x.png")));
        // One flipped bit leaves the file's length as it was; PNG chunks carry checksums that can
        // reveal such a change.
        QTest::newRow("image broken") << streamOf(unpackedOf(
            with(parts, "caption-close.png", [](QByteArray& d) { d[d.size() / 2] ^= 0x40; })));
        QTest::newRow("image cut short") << streamOf(unpackedOf(
            with(parts, "caption-min.png", [](QByteArray& d) { d.truncate(d.size() - 20); })));
        QTest::newRow("image not an image") << streamOf(
            unpackedOf(with(parts, "caption-min.png", [](QByteArray& d) { d = "GIF89a"; })));
        QTest::newRow("image of the wrong size") << streamOf(unpackedOf(
            with(parts, "caption-min.png", [](QByteArray& d) { d = pngOf(QSize(16, 14)); })));
        QTest::newRow("large image not twice the size") << streamOf(unpackedOf(
            with(parts, "caption-min@2x.png", [](QByteArray& d) { d = pngOf(QSize(48, 14)); })));
    }

    void damagedStreamsAreRefused() {
        QFETCH(QByteArray, stream);
        const auto result = readSkinStream(stream);
        // A refusal has two halves: no skin, not even a partly read one, and a message that says
        // why.
        QVERIFY(!result.skin.has_value());
        QVERIFY(!result.error.isEmpty());
    }

    void unreadableSkinLeavesActiveOff() {
        skin::TSkinData data(nullptr, QStringLiteral("SkinData1"));
        data.Active = true;
        data.SkinStream = builtin().left(builtin().size() - 1);
        // The properties are set first and Loaded() comes last, because its outcome decides
        // whether Active stays on. The stream lacks its last byte, so its count reaches beyond the
        // data.
        data.Loaded();
        QVERIFY(!data.Active);
        QVERIFY(data.engine() == nullptr);
        QVERIFY(!data.skinError().isEmpty());

        // The same steps with the whole stream show that the missing byte, and not the set-up,
        // turned Active off.
        skin::TSkinData good(nullptr, QStringLiteral("SkinData1"));
        good.Active = true;
        good.SkinStream = builtin();
        good.Loaded();
        QVERIFY(good.Active);
        QVERIFY(good.engine() != nullptr);
    }
};

QTEST_MAIN(SkinReaderTest)
#include "skin_reader_test.moc"
