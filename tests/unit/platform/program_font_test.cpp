// The program's own face: cut from WenQuanYi Micro Hei at build time, it must lay
// text out exactly as the whole face does, hold the program's own texts, and
// leave every other character to the whole face.
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <QResource>
#include <QTest>

#include "platform/program_font.h"

class ProgramFontTest : public QObject {
    Q_OBJECT
  private slots:
    void familiesNameTheCutThenTheWholeFace();
    void laysTextOutAsTheWholeFace_data();
    void laysTextOutAsTheWholeFace();
    void holdsTheProgramsTexts_data();
    void holdsTheProgramsTexts();
    void otherTextFallsBackToTheWholeFace();

  private:
    static QRawFont cut(int pixelSize) {
        const QResource face(QStringLiteral(":/fonts/ui.ttf"));
        return QRawFont(QByteArray(reinterpret_cast<const char*>(face.data()), face.size()),
                        pixelSize);
    }
};

void ProgramFontTest::familiesNameTheCutThenTheWholeFace() {
    QCOMPARE(platform::uiFontFamilies(),
             QStringList({QStringLiteral("Lanling UI"), QStringLiteral("WenQuanYi Micro Hei")}));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Lanling UI")));
    QCOMPARE(cut(12).familyName(), QStringLiteral("Lanling UI"));
}

void ProgramFontTest::laysTextOutAsTheWholeFace_data() {
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    QTest::newRow("window caption") << 12 << true << QStringLiteral("澜翎收音机");
    QTest::newRow("button") << 12 << false << QStringLiteral("关于澜翎收音机V2.0");
    QTest::newRow("player state") << 11 << false << QStringLiteral("正在缓冲 46%");
    QTest::newRow("player time") << 13 << true << QStringLiteral("00:00");
}

void ProgramFontTest::laysTextOutAsTheWholeFace() {
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    QFont own = platform::uiFont(pixelSize);
    own.setBold(bold);
    QFont whole(QStringLiteral("WenQuanYi Micro Hei"));
    whole.setPixelSize(pixelSize);
    whole.setBold(bold);
    const QFontMetrics a(own);
    const QFontMetrics b(whole);
    QCOMPARE(a.ascent(), b.ascent());
    QCOMPARE(a.descent(), b.descent());
    QCOMPARE(a.height(), b.height());
    QCOMPARE(a.horizontalAdvance(text), b.horizontalAdvance(text));
}

void ProgramFontTest::holdsTheProgramsTexts_data() {
    QTest::addColumn<QString>("text");
    // From the main window's description, the About window's, the player and the
    // tray menu: the cut is made from every source, of each kind.
    QTest::newRow("main window") << QStringLiteral("澜翎收音机 收听 暂停 关于澜翎收音机V2.0");
    QTest::newRow("About window") << QStringLiteral("版本说明 站长网站");
    QTest::newRow("player") << QStringLiteral("就绪 未打开媒体 正在缓冲");
    QTest::newRow("tray menu") << QStringLiteral("退出程序 查看新版");
    QTest::newRow("ASCII") << QStringLiteral(" !\"#%&'()*+,-./0123456789:;<=>?@AZaz[]_{|}~");
}

void ProgramFontTest::holdsTheProgramsTexts() {
    QFETCH(QString, text);
    const QRawFont face = cut(12);
    QVERIFY(face.isValid());
    for (const QChar c : text) {
        QVERIFY2(face.supportsCharacter(c), qPrintable(QStringLiteral("missing: %1").arg(c)));
    }
}

void ProgramFontTest::otherTextFallsBackToTheWholeFace() {
    // A stream's title may hold any character; this one is in no text of ours.
    const char32_t rare = U'龘';
    QVERIFY(!cut(12).supportsCharacter(rare));
    QVERIFY(QFontMetrics(platform::uiFont(12)).inFontUcs4(rare));
}

QTEST_MAIN(ProgramFontTest)
#include "program_font_test.moc"
