/*
 * Feeds a PlaybackReserve scripted arrivals of audio and checks the tempo it asks for, how much is
 * still queued and how long it has been dry. Times are plain millisecond numbers passed to the
 * calls, so no clock or audio device takes part. Each row starts with a fresh reserve and runs its
 * steps in time order, because the tempo depends on what came before: once the target is reached,
 * full tempo lasts until the loss exceeds the slack.
 */
#include <QTest>

#include "engine/buffer/playback_reserve.h"

using engine::PlaybackReserve;
using engine::ReservePolicy;

namespace {
// target 300 ms, rebuilt below 220 ms; eased to the slowest tempo 120 ms below a
// point 20 ms past the target; bursts are writes less than 15 ms apart
ReservePolicy policy() {
    ReservePolicy p;
    p.targetMs = 300;
    p.slackMs = 80;
    p.easeMs = 120;
    p.slowestTempo = 0.7;
    p.burstGapMs = 15;
    return p;
}
}  // namespace

class PlaybackReserveTest : public QObject {
    Q_OBJECT
  private slots:
    // A script of writes ("w AT MS") and the tempo then asked for ("t AT TEMPO").
    void tempoFollowsTheReserveAtEachArrival_data() {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("nothing written: slowest") << QStringList{"t 0 0.7"};
        // At 2 ms almost 500 ms are queued, yet the tempo stays at 0.7: inside a burst the reserve
        // found when the burst began counts, and that was zero.
        QTest::newRow("within the first burst the arrival's reserve holds")
            << QStringList{"t 0 0.7", "w 0 250", "t 1 0.7", "w 1 250", "t 2 0.7"};
        QTest::newRow("a full reserve at the next arrival: full tempo")
            << QStringList{"w 0 300", "w 1 300", "t 200 1.0"};
        // 80 of the 120 ms easing range gives 1 - 0.3 * 80 / 120 = 0.8.
        QTest::newRow("between: eased")
            << QStringList{"w 0 440", "t 200 0.8"};  // 240 ms left, 80 short of 320
        // At 280 ms 220 ms are left, which is exactly 300 - 80 and so not yet below the rebuilding
        // limit.
        QTest::newRow("once built, a small loss is left alone")
            << QStringList{"w 0 400", "t 100 1.0", "w 100 100", "t 280 1.0"};
        // Here 200 ms are left, under the limit of 220 and the full 120 short of 320, hence the
        // slowest tempo.
        QTest::newRow("a larger loss is built up again")
            << QStringList{"w 0 400", "t 100 1.0", "w 100 100", "t 300 0.7"};
        QTest::newRow("a late arrival after running dry: slowest again")
            << QStringList{"w 0 400", "t 100 1.0", "w 100 100", "t 700 0.7"};
    }
    void tempoFollowsTheReserveAtEachArrival() {
        QFETCH(QStringList, script);
        PlaybackReserve r(policy());
        for (const QString& line : script) {
            const QStringList f = line.split(' ');
            if (f[0] == "w") {
                r.wrote(f[1].toDouble(), f[2].toDouble());
            } else {
                const double tempo = r.tempoAt(f[1].toDouble());
                QVERIFY2(std::abs(tempo - f[2].toDouble()) < 1e-9,
                         qPrintable(line + " got " + QString::number(tempo)));
            }
        }
    }

    void queueDrainsInRealTimeAndRunsDry_data() {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<double>("at");
        QTest::addColumn<double>("queued");
        QTest::addColumn<double>("dry");
        QTest::newRow("nothing yet: not dry either") << QStringList{} << 0.0 << 0.0 << 0.0;
        QTest::newRow("half played") << QStringList{"0 200"} << 100.0 << 100.0 << 0.0;
        QTest::newRow("two writes add up")
            << QStringList{"0 200", "50 200"} << 100.0 << 300.0 << 0.0;
        // The 200 ms end at 200, so at 500 it has been dry for 300.
        QTest::newRow("ran dry") << QStringList{"0 200"} << 500.0 << 0.0 << 300.0;
        // The gap is silence: playing resumes from the later write.
        QTest::newRow("after a gap") << QStringList{"0 200", "500 200"} << 600.0 << 100.0 << 0.0;
    }
    void queueDrainsInRealTimeAndRunsDry() {
        QFETCH(QStringList, writes);
        QFETCH(double, at);
        QFETCH(double, queued);
        QFETCH(double, dry);
        PlaybackReserve r(policy());
        for (const QString& w : writes) {
            r.wrote(w.section(' ', 0, 0).toDouble(), w.section(' ', 1, 1).toDouble());
        }
        QCOMPARE(r.queuedMs(at), queued);
        QCOMPARE(r.dryForMs(at), dry);
    }
};

QTEST_APPLESS_MAIN(PlaybackReserveTest)
#include "playback_reserve_test.moc"
