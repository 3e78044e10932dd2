/*
 * Checks the cut of a tray hint to 127 bytes as counted in GBK, though the text itself is UTF-16.
 * The longer rows sit on either side of that limit, and the last test checks the size in bytes of
 * single characters.
 */
#include <QTest>

#include "platform/tray/tooltip.h"

using platform::tray::cutTooltip;

class TooltipTest : public QObject {
    Q_OBJECT
  private slots:
    void cut_data();
    void cut();
    void ansiSizes();
};

void TooltipTest::cut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString han = QStringLiteral("澜");                // two bytes in GBK
    const QString emoji = QString::fromUcs4(U"\U0001F4FB");  // not in GBK: one '?'
    QTest::newRow("the stored hint is shown whole")
        << QStringLiteral("澜翎收音机") << QStringLiteral("澜翎收音机");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("127 ASCII bytes fit") << QString(127, 'a') << QString(127, 'a');
    QTest::newRow("the 128th ASCII byte goes") << QString(128, 'a') << QString(127, 'a');
    QTest::newRow("63 Chinese and one ASCII: 127 bytes")
        << han.repeated(63) + "a" << han.repeated(63) + "a";
    // 63 characters take 126 bytes; the 64th would need bytes 127 and 128.
    QTest::newRow("64 Chinese: the last would end at byte 128")
        << han.repeated(64) << han.repeated(63);
    QTest::newRow("a Chinese character across the boundary is left out whole")
        << "a" + han.repeated(63) + "b"
        << "a" + han.repeated(63);
    // 126 + 2 is 128, so the character goes and the result ends one byte short of the limit.
    QTest::newRow("126 ASCII then Chinese: byte 127 stays unused")
        << QString(126, 'a') + han << QString(126, 'a');
    // 126 + 1 fills the limit exactly, so the emoji stays and only the b goes.
    QTest::newRow("a character outside GBK counts one byte and stays whole")
        << QString(126, 'a') + emoji + "b" << QString(126, 'a') + emoji;
    // The emoji is two UTF-16 units but one byte; as byte 128 it must go with both units, or half
    // a pair would be left.
    QTest::newRow("a surrogate pair is never split")
        << QString(127, 'a') + emoji << QString(127, 'a');
}

void TooltipTest::cut() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(cutTooltip(text), expected);
}

void TooltipTest::ansiSizes() {
    QCOMPARE(platform::tray::ansiSize(U'a'), 1);
    QCOMPARE(platform::tray::ansiSize(U'翎'), 2);
    QCOMPARE(platform::tray::ansiSize(U'，'), 2);  // full-width comma
    QCOMPARE(platform::tray::ansiSize(U'€'), 1);   // 0x80 in code page 936
    QCOMPARE(platform::tray::ansiSize(U'\U0001F4FB'), 1);
}

QTEST_APPLESS_MAIN(TooltipTest)
#include "tooltip_test.moc"
