#include <QTest>
#include <cmath>
#include <limits>

#include "engine/station/hls_ahead.h"

using engine::FailureKind;

Q_DECLARE_METATYPE(FailureKind)

class HlsAheadTest : public QObject {
    Q_OBJECT
  private slots:
    // More is fetched while both bounds leave room; either one stops it.
    void room_data() {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("room");
        QTest::newRow("empty") << 0ULL << 0.0 << true;
        QTest::newRow("below both") << 1000000ULL << 20.0 << true;
        QTest::newRow("seconds reached") << 1000ULL << 30.0 << false;
        QTest::newRow("bytes reached") << 16ULL * 1024 * 1024 << 2.0 << false;
        // A playlist that declares no durations is held by its bytes alone.
        QTest::newRow("no durations, bytes reached") << 20ULL * 1024 * 1024 << 0.0 << false;
    }
    void room() {
        QFETCH(qulonglong, bytes);
        QFETCH(double, seconds);
        QFETCH(bool, room);
        QCOMPARE(engine::roomAhead({static_cast<size_t>(bytes), seconds}, {}), room);
    }

    // What a station declares counts within reason.
    void seconds_data() {
        QTest::addColumn<double>("declared");
        QTest::addColumn<double>("counted");
        QTest::newRow("ordinary") << 6.0 << 6.0;
        QTest::newRow("negative") << -3.0 << 0.0;
        QTest::newRow("not a number") << std::nan("") << 0.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0;
        QTest::newRow("an hour") << 3600.0 << 60.0;
    }
    void seconds() {
        QFETCH(double, declared);
        QFETCH(double, counted);
        QCOMPARE(engine::segmentSeconds(declared), counted);
    }

    // A failed segment is asked for again half a target duration later (within
    // half a second and three), a few times, unless its failure cannot mend; with
    // later segments listed, only while what is fetched ahead lasts the wait and
    // the next fetch (2 s).
    void retry_data() {
        QTest::addColumn<int>("tries");
        QTest::addColumn<double>("target");
        QTest::addColumn<FailureKind>("why");
        QTest::addColumn<double>("ahead");
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("again");
        QTest::addColumn<int>("afterMs");
        const auto row = [](const char* name, int tries, double target, FailureKind why,
                            double ahead, bool later, bool again, int afterMs) {
            QTest::newRow(name) << tries << target << why << ahead << later << again << afterMs;
        };
        row("404 at the edge, 2 s segments", 1, 2.0, FailureKind::NotFound, 0, false, true, 1000);
        row("a stall, 6 s segments", 2, 6.0, FailureKind::Stalled, 0, false, true, 3000);
        row("short segments: at least 500 ms", 1, 0.2, FailureKind::ServerError, 0, false, true,
            500);
        row("no target: at least 500 ms", 1, 0.0, FailureKind::Dropped, 0, false, true, 500);
        row("long segments: at most 3 s", 3, 20.0, FailureKind::Forbidden, 0, false, true, 3000);
        row("the fourth try is the last", 4, 2.0, FailureKind::NotFound, 0, false, false, 0);
        row("an address that cannot be read", 1, 2.0, FailureKind::UnknownAddress, 0, false, false,
            0);
        row("keys", 1, 2.0, FailureKind::Encrypted, 0, false, false, 0);
        row("later listed, enough ahead", 1, 2.0, FailureKind::NotFound, 3.0, true, true, 1000);
        row("later listed, too little ahead", 2, 2.0, FailureKind::NotFound, 2.9, true, false, 0);
        row("later listed, nothing ahead", 1, 2.0, FailureKind::NotFound, 0, true, false, 0);
    }
    void retry() {
        QFETCH(int, tries);
        QFETCH(double, target);
        QFETCH(FailureKind, why);
        QFETCH(double, ahead);
        QFETCH(bool, later);
        QFETCH(bool, again);
        QFETCH(int, afterMs);
        const engine::SegmentRetry r = engine::retrySegment(tries, target, why, ahead, later);
        QCOMPARE(r.again, again);
        QCOMPARE(r.afterMs, afterMs);
    }
};

QTEST_GUILESS_MAIN(HlsAheadTest)
#include "hls_ahead_test.moc"
