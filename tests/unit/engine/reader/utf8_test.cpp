/*
 * Checks the UTF-8 helpers on valid input, on each kind of malformed input and at the code points
 * where the encoded length changes. isStrictUtf8() is tested first against known answers and then
 * serves to judge what asUtf8() and appendUtf8() return.
 */
#include <QTest>
#include <string>

#include "engine/reader/utf8.h"

// Titles reach the display as UTF-8 whatever a station sends: strict UTF-8 as it
// is, anything else read as Latin-1.
class Utf8Test : public QObject {
    Q_OBJECT
  private slots:
    void strictUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("strict");
        QTest::newRow("ASCII") << QByteArray("Artist - Song") << true;
        QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
        QTest::newRow("three bytes") << QByteArray("\xE4\xB8\xAD") << true;
        // These bytes encode U+10FFFF; the row "past U+10FFFF" is the very next value, U+110000.
        QTest::newRow("four bytes, the last code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("Latin-1") << QByteArray("caf\xE9") << false;
        QTest::newRow("overlong two") << QByteArray("\xC0\x80") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80") << false;
        QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\x80") << false;
        // ED A0 80 would be U+D800, the first surrogate, which has the right form but is not
        // allowed in UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xE4\xB8") << false;
        QTest::newRow("a continuation alone") << QByteArray("\x80") << false;
        // The literal is split because "\xC3A" would be read as a single hex escape.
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
        // Either way the result is strict UTF-8, and strict input is kept as it is.
        QVERIFY(engine::isStrictUtf8(engine::asUtf8(s)));
        if (strict) {
            QCOMPARE(engine::asUtf8(s), s);
        }
    }

    void latin1AndCodePoints() {
        QCOMPARE(engine::latin1ToUtf8("caf\xE9 \xFF"), std::string("caf\xC3\xA9 \xC3\xBF"));
        // The last code point of each encoded length and the first of the next: 0x7F takes one
        // byte and 0x80 two, 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four.
        for (const uint32_t cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
            std::string out;
            engine::appendUtf8(cp, &out);
            const size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
            QCOMPARE(out.size(), length);
            QVERIFY2(engine::isStrictUtf8(out), qPrintable(QString::number(cp, 16)));
        }
    }
};

QTEST_GUILESS_MAIN(Utf8Test)
#include "utf8_test.moc"
