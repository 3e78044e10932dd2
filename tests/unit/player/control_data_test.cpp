/*
 * Checks the reader, the writer and the settings of a saved control state of 164 bytes, along with
 * the conversion between HIMETRIC units and pixels. The bytes hold a 4-byte header, 23 entries
 * that each start with a 2-byte type, and two 4-byte extents, with numbers low byte first. Bad
 * input is made in two ways: by overwriting bytes of the stored state at fixed offsets, or by
 * replacing an entry and writing the whole state again. The offsets in the rejected rows hold only
 * for this layout, which storedStateReadsBack walks entry by entry.
 */
#include <QTest>
#include <functional>

#include "player/control_data.h"

using player::ControlData;

namespace {

QByteArray stored() {
    const auto& b = player::storedControlData();
    // Copies the bytes, so an edit of the result leaves the stored state as it was.
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// The stored bytes with `edit` applied.
QByteArray edited(const std::function<void(QByteArray&)>& edit) {
    QByteArray b = stored();
    edit(b);
    return b;
}

void putLe16(QByteArray& b, int at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}

void putLe32(QByteArray& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// A state written from entries, with entry `index` replaced.
QByteArray withEntry(int index, player::ControlDataEntry entry) {
    // Needs the stored state to read back; the other 22 entries and the extent are kept.
    ControlData d = *player::readControlData(stored());
    d.entries[static_cast<size_t>(index)] = std::move(entry);
    return player::writeControlData(d);
}

}  // namespace

class ControlDataTest : public QObject {
    Q_OBJECT
  private slots:
    void storedBytesAreTheSavedState() {
        const QByteArray b = stored();
        QCOMPARE(b.size(), 164);
        QCOMPARE(b.left(4), QByteArray::fromHex("00030000"));
        QCOMPARE(b.mid(4, 8), QByteArray::fromHex("0800020000000000"));
        // Entry 12: type 8, then a length of 10 bytes, then "full" with its two-byte terminator.
        QCOMPARE(b.mid(84, 16), QByteArray::fromHex("08000a00000066007500"
                                                    "6c006c000000"));
        QCOMPARE(b.mid(156), QByteArray::fromHex("5219000033090000"));
    }

    void storedStateReadsBack() {
        const auto d = player::readControlData(stored());
        QVERIFY(d.has_value());
        QCOMPARE(static_cast<int>(d->entries.size()), 23);
        QCOMPARE(d->extentWidth, 6482);
        QCOMPARE(d->extentHeight, 2355);
        // Entry offsets as stored: each entry where the layout puts it.
        const int offsets[] = {4,  12,  22,  28,  38,  46,  52,  56,  62,  66,  74, 80,
                               84, 100, 104, 108, 112, 116, 120, 128, 136, 144, 152};
        int at = 4;
        for (int i = 0; i < 23; ++i) {
            QCOMPARE(at, offsets[i]);
            const auto& e = d->entries[static_cast<size_t>(i)];
            // Type, then payload: for "full" 2 + 4 + 2 * (4 + 1) = 16, which leads from 84 to 100.
            // An empty text still takes 8, for its type, length and terminator.
            at +=
                2 + (e.type == player::VariantType::String ? 4 + 2 * (e.value.toString().size() + 1)
                     : e.type == player::VariantType::Double  ? 8
                     : e.type == player::VariantType::Integer ? 4
                                                              : 2);
        }
        QCOMPARE(at, 156);
        // The round trip must lose nothing, since withEntry builds its cases on it.
        QCOMPARE(player::writeControlData(*d), stored());
    }

    void settingsTheControlUses() {
        const player::ControlSettings s =
            player::controlSettings(*player::readControlData(stored()));
        QCOMPARE(s.autoStart, true);
        QCOMPARE(s.volume, 50);
        QCOMPARE(s.mute, false);
        QCOMPARE(s.uiMode, QStringLiteral("full"));
        QCOMPARE(s.rate, 1.0);
    }

    void rejected_data() {
        using player::ControlDataEntry;
        using player::VariantType;
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte short") << stored().chopped(1);
        QTest::newRow("one byte long") << stored() + '\0';
        QTest::newRow("header 0x200") << edited([](QByteArray& b) { putLe32(b, 0, 0x200); });
        QTest::newRow("header byte-swapped")
            << edited([](QByteArray& b) { putLe32(b, 0, 0x30000); });
        QTest::newRow("unknown type 2") << edited([](QByteArray& b) { putLe16(b, 22, 2); });
        // Type 8 is known, but entry 1, at offset 12, has to be a double: the order of types is
        // fixed.
        QTest::newRow("string where a double is")
            << edited([](QByteArray& b) { putLe16(b, 12, 8); });
        // The value of the boolean entry at 52, after its 2-byte type; true is stored as -1, all
        // bits set.
        QTest::newRow("boolean 1 instead of -1")
            << edited([](QByteArray& b) { putLe16(b, 54, 1); });
        // Offset 86 is the length of entry 12, counted in bytes of two-byte characters, so it has
        // to be even.
        QTest::newRow("string length odd") << edited([](QByteArray& b) { putLe32(b, 86, 9); });
        // Even an empty text has length 2, for its terminator.
        QTest::newRow("string length 0") << edited([](QByteArray& b) { putLe32(b, 6, 0); });
        // Even and positive, so it is the bound that must catch it; added to the text's offset of
        // 90 it would not fit a signed 32-bit integer.
        QTest::newRow("string length past the end")
            << edited([](QByteArray& b) { putLe32(b, 86, 0x7ffffff0); });
        QTest::newRow("string length negative")
            << edited([](QByteArray& b) { putLe32(b, 86, 0xfffffffe); });
        QTest::newRow("string not terminated")
            << edited([](QByteArray& b) { putLe16(b, 98, 'x'); });
        QTest::newRow("lone surrogate") << edited([](QByteArray& b) { putLe16(b, 90, 0xd800); });
        QTest::newRow("embedded zero") << edited([](QByteArray& b) { putLe16(b, 92, 0); });
        QTest::newRow("extent zero") << edited([](QByteArray& b) { putLe32(b, 156, 0); });
        QTest::newRow("extent negative")
            << edited([](QByteArray& b) { putLe32(b, 160, 0xffffff00); });
        QTest::newRow("volume 101") << withEntry(10, ControlDataEntry{VariantType::Integer, 101});
        QTest::newRow("volume -1") << withEntry(10, ControlDataEntry{VariantType::Integer, -1});
        // As long as "full", so the layout stays intact and only the value can be at fault.
        QTest::newRow("uiMode unknown")
            << withEntry(12, ControlDataEntry{VariantType::String, QStringLiteral("fu11")});
        QTest::newRow("rate zero") << withEntry(1, ControlDataEntry{VariantType::Double, 0.0});
        // A NaN compares false with every number, so a test such as rate <= 0 alone would let it
        // through. The double of entry 1 fills bytes 14 to 21, with the sign and exponent at the
        // end.
        QTest::newRow("rate not a number") << edited([](QByteArray& b) {
            putLe16(b, 20, 0xfff8);  // the high half of a NaN
            putLe16(b, 18, 0);
        });
    }
    void rejected() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!player::readControlData(bytes).has_value());
    }

    void otherValuesOfTheSameLayoutAreRead() {
        using player::ControlDataEntry;
        using player::VariantType;
        // Four letters like "full", so the extent stays at offset 156.
        const auto mini = player::readControlData(
            withEntry(12, ControlDataEntry{VariantType::String, QStringLiteral("mini")}));
        QVERIFY(mini.has_value());
        QCOMPARE(player::controlSettings(*mini).uiMode, QStringLiteral("mini"));
        // A longer text moves the extent away from where the size puts it.
        QVERIFY(!player::readControlData(
                     withEntry(12, ControlDataEntry{VariantType::String, QStringLiteral("full!")}))
                     .has_value());
        const auto d =
            player::readControlData(withEntry(10, ControlDataEntry{VariantType::Integer, 80}));
        QVERIFY(d.has_value());
        QCOMPARE(player::controlSettings(*d).volume, 80);
        const auto muted =
            player::readControlData(withEntry(11, ControlDataEntry{VariantType::Boolean, true}));
        QVERIFY(muted.has_value());
        QCOMPARE(player::controlSettings(*muted).mute, true);
    }

    void himetric_data() {
        QTest::addColumn<int>("himetric");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("pixels");
        // 6482 * 96 / 2540 = 244.99, with 2540 units to the inch.
        QTest::newRow("stored width") << 6482 << 96 << 245;
        QTest::newRow("stored height") << 2355 << 96 << 89;
        QTest::newRow("zero") << 0 << 96 << 0;
        QTest::newRow("one inch") << 2540 << 96 << 96;
        QTest::newRow("rounds down below half") << 13 << 96 << 0;  // 0.49 px
        QTest::newRow("rounds up from half") << 14 << 96 << 1;     // 0.53 px
        QTest::newRow("120 ppi") << 6482 << 120 << 306;            // 306.24
        // The exact value is -244.99; adding a half and truncating would give -244.
        QTest::newRow("negative") << -6482 << 96 << -245;
    }
    void himetric() {
        QFETCH(int, himetric);
        QFETCH(int, ppi);
        QFETCH(int, pixels);
        QCOMPARE(player::himetricToPixels(himetric, ppi), pixels);
    }

    void pixelsToHimetric() {
        QCOMPARE(player::pixelsToHimetric(245, 96), 6482);  // 6482.29
        QCOMPARE(player::pixelsToHimetric(89, 96), 2355);   // 2354.79
        QCOMPARE(player::pixelsToHimetric(1, 96), 26);      // 26.46
        QCOMPARE(player::pixelsToHimetric(0, 96), 0);
        // The product does not overflow 32 bits on the way.
        QCOMPARE(player::pixelsToHimetric(2000000, 96), 52916667);
    }
};

QTEST_APPLESS_MAIN(ControlDataTest)
#include "control_data_test.moc"
