#include <QTest>
#include <string>

#include "engine/reader/station_text.h"
#include "engine/reader/utf8.h"

// Titles as stations send them: UTF-8, GBK from Chinese station software,
// Windows-1252 from Western software. Each reaches the display as the UTF-8 of
// what the station meant.
class StationTextTest : public QObject {
    Q_OBJECT
  private slots:
    void stationText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QByteArray newsGbk = QByteArray::fromHex("cdedbce4d0c2cec5202d20b5dad2bbccf5");

        QTest::newRow("GBK Chinese") << newsGbk << "晚间新闻 - 第一条";
        QTest::newRow("UTF-8 Chinese") << QByteArray("晚间新闻 - 第一条") << "晚间新闻 - 第一条";
        QTest::newRow("ASCII and GBK")
            << "Jay Chou " + QByteArray::fromHex("d6dcbddcc2d7202d20c7e7ccec") + " (Live)"
            << "Jay Chou 周杰伦 - 晴天 (Live)";
        QTest::newRow("ASCII") << QByteArray("Artist - Song (Radio Edit)")
                               << "Artist - Song (Radio Edit)";
        QTest::newRow("Windows-1252 curly quotes, dash and accents")
            << QByteArray::fromHex("93436166e9942096204e61ef7665") << "“Café” – Naïve";
        QTest::newRow("Windows-1252 euro, ellipsis, em dash")
            << QByteArray::fromHex("80352097204f6e6c7985") << "€5 — Only…";
        // FC 6C is a GBK pair, but not in GB2312's range.
        QTest::newRow("Latin-1 that GBK would read")
            << QByteArray::fromHex("4dfc6c6c6572") << "Müller";
        QTest::newRow("GB2312-shaped, cut inside its last character")
            << newsGbk.left(7) << "Íí¼äÐÂÎ";
        QTest::newRow("a GBK pair with an ASCII second byte")
            << QByteArray::fromHex("cd41") << "ÍA";
        // Rows 0xAA-0xAF hold only private-use characters in GBK.
        QTest::newRow("pairs of GBK's private rows") << QByteArray::fromHex("aaa1aba2") << "ª¡«¢";
        QTest::newRow("bytes Windows-1252 leaves undefined")
            << QByteArray::fromHex("41818d8f909d42") << "A\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDB";
        QTest::newRow("an overlong NUL is not UTF-8") << QByteArray::fromHex("c080") << "À€";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void stationText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const std::string got = engine::stationText(bytes.toStdString());
        QVERIFY(engine::isStrictUtf8(got));
        QCOMPARE(QString::fromStdString(got), text);
    }
};

QTEST_GUILESS_MAIN(StationTextTest)
#include "station_text_test.moc"
