/*
 * Checks the engine's strict UTF-8 test and its two UTF-8 writers on input at the edges of the
 * encoding. For the strict and UTF-16 tests, Qt Test first runs the slot ending in _data to fill a
 * table, then the slot it is named after once per row, where QFETCH reads the columns by name.
 * Both writer tests also pass their output to isStrictUtf8, so they rely on that test being right.
 */
#include <QTest>
#include <string>

#include "engine/reader/utf8.h"

// The UTF-8 steps every title passes: the strict test that decides whether a
// station's text is UTF-8 already, code points and UTF-16 written as UTF-8.
class Utf8Test : public QObject {
    Q_OBJECT
  private slots:
    void strictUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("strict");
        QTest::newRow("ASCII") << QByteArray("Artist - Song") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three bytes") << QByteArray("\xE4\xB8\xAD") << true;
        QTest::newRow("four bytes, the last code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("Latin-1") << QByteArray("caf\xE9") << false;
        QTest::newRow("overlong two") << QByteArray("\xC0\x80") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80") << false;
        QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\x80") << false;
        // Shaped like a three-byte character, but it decodes to U+D800, half of a UTF-16 pair,
        // which UTF-8 may not carry.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xE4\xB8") << false;
        QTest::newRow("a continuation alone") << QByteArray("\x80") << false;
        // The literal is split because a hex escape takes in every hex digit that follows: joined,
        // the A would become part of the escape.
        QTest::newRow("a lead without its continuation") << QByteArray(
                                                                "\xC3"
                                                                "A")
                                                         << false;
    }
    void strictUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, strict);
        const std::string s = bytes.toStdString();
        QCOMPARE(engine::isStrictUtf8(s), strict);
    }

    void codePoints() {
        // The values sit on both sides of each change of length: 7F takes one byte, 80 and 7FF
        // two, 800 and FFFF three, 10000 and 10FFFF four.
        for (const uint32_t cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
            std::string out;
            engine::appendUtf8(cp, &out);
            const size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
            QCOMPARE(out.size(), length);
            QVERIFY2(engine::isStrictUtf8(out), qPrintable(QString::number(cp, 16)));
        }
    }

    void utf16_data() {
        QTest::addColumn<QByteArray>("units");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QString>("text");
        QTest::newRow("little-endian") << QByteArray::fromHex("41005a66f495") << false << "A晚间";
        // 66 66 reads the same in both orders, so 00 41 is what tests the order: swapped, it would
        // be U+4100.
        QTest::newRow("big-endian") << QByteArray::fromHex("00416666") << true << "A晦";
        // The units are D83C DFB5 0021; the pair gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5.
        QTest::newRow("a surrogate pair")
            << QByteArray::fromHex("3cd8b5df2100") << false << "\U0001F3B5!";
        QTest::newRow("a high surrogate alone")
            << QByteArray::fromHex("3cd84100") << false << "\uFFFDA";
        QTest::newRow("a low surrogate alone")
            << QByteArray::fromHex("dc00d800") << true << "\uFFFD\uFFFD";
        QTest::newRow("a high surrogate last") << QByteArray::fromHex("d83c") << true << "\uFFFD";
        QTest::newRow("an odd last byte dropped") << QByteArray::fromHex("410042") << false << "A";
        // The expected NUL is added as a QChar because a plain literal would end at it.
        QTest::newRow("NUL kept") << QByteArray::fromHex("00004100") << false
                                  << QString(QChar(0)) + "A";
    }
    void utf16() {
        QFETCH(QByteArray, units);
        QFETCH(bool, bigEndian);
        QFETCH(QString, text);
        const std::string got = engine::utf16ToUtf8(units.toStdString(), bigEndian);
        // Checked on the raw bytes first, since fromStdString turns malformed UTF-8 into U+FFFD,
        // which some rows expect.
        QVERIFY(engine::isStrictUtf8(got));
        QCOMPARE(QString::fromStdString(got), text);
    }
};

QTEST_GUILESS_MAIN(Utf8Test)
#include "utf8_test.moc"
