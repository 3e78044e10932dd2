#include <QTest>
#include <cerrno>

#include "engine/connector/station_address.h"

extern "C" {
#include <libavutil/error.h>
}

using engine::FailureKind;

Q_DECLARE_METATYPE(FailureKind)

class StreamAddressTest : public QObject {
    Q_OBJECT
  private slots:
    void candidates_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("tried");
        QTest::newRow("mms: HTTP first, then TCP")
            << "mms://radio.example/radio"
            << QStringList{"mmsh://radio.example/radio", "mmst://radio.example/radio"};
        QTest::newRow("with a port, both on it")
            << "mms://127.0.0.1:8080/radio"
            << QStringList{"mmsh://127.0.0.1:8080/radio", "mmst://127.0.0.1:8080/radio"};
        QTest::newRow("scheme in capitals")
            << "MMS://radio.example/radio"
            << QStringList{"mmsh://radio.example/radio", "mmst://radio.example/radio"};
        QTest::newRow("mmsh as it is") << "mmsh://h/radio" << QStringList{"mmsh://h/radio"};
        QTest::newRow("mmst as it is") << "mmst://h/radio" << QStringList{"mmst://h/radio"};
        QTest::newRow("http as it is") << "http://h/a.mp3" << QStringList{"http://h/a.mp3"};
        QTest::newRow("mms without //") << "mms:radio" << QStringList{"mms:radio"};
    }
    void candidates() {
        QFETCH(QString, address);
        QFETCH(QStringList, tried);
        const auto got = engine::streamCandidates(address.toStdString());
        QStringList urls;
        for (const auto& c : got) {
            urls << QString::fromStdString(c.url);
            QVERIFY(c.openTimeoutMs > 0 && c.openTimeoutMs <= 5000);
        }
        QCOMPARE(urls, tried);
        if (got.size() == 2) {
            // The TCP form may hang on a port that speaks HTTP only: it gets less time.
            QVERIFY(got[1].openTimeoutMs < got[0].openTimeoutMs);
        }
    }

    void failures_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("deadline");
        QTest::addColumn<FailureKind>("kind");
        QTest::newRow("refused") << AVERROR(ECONNREFUSED) << false << FailureKind::Unreachable;
        QTest::newRow("no route") << AVERROR(EHOSTUNREACH) << false << FailureKind::Unreachable;
        QTest::newRow("garbage") << AVERROR_INVALIDDATA << false << FailureKind::NotAStream;
        QTest::newRow("404") << AVERROR_HTTP_NOT_FOUND << false << FailureKind::NotAStream;
        QTest::newRow("server error")
            << AVERROR_HTTP_SERVER_ERROR << false << FailureKind::NotAStream;
        QTest::newRow("watchdog fired") << AVERROR_EXIT << true << FailureKind::Stalled;
        QTest::newRow("watchdog beats the error")
            << AVERROR(ECONNREFUSED) << true << FailureKind::Stalled;
        QTest::newRow("end of stream") << AVERROR_EOF << false << FailureKind::Dropped;
        QTest::newRow("reset") << AVERROR(ECONNRESET) << false << FailureKind::Dropped;
        QTest::newRow("i/o error") << AVERROR(EIO) << false << FailureKind::Dropped;
    }
    void failures() {
        QFETCH(int, error);
        QFETCH(bool, deadline);
        QFETCH(FailureKind, kind);
        QCOMPARE(engine::classifyFailure(error, deadline), kind);
    }

    void backoff() {
        const int expected[] = {0, 1000, 2000, 4000, 8000, 10000, 10000, 10000};
        for (int attempt = 0; attempt < 8; ++attempt) {
            QCOMPARE(engine::reconnectDelayMs(attempt), expected[attempt]);
        }
        QCOMPARE(engine::reconnectDelayMs(1000000), 10000);
        QCOMPARE(engine::reconnectDelayMs(-1), 0);
    }
};

QTEST_APPLESS_MAIN(StreamAddressTest)
#include "stream_address_test.moc"
