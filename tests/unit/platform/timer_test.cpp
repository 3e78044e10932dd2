#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "platform/timer.h"

// The docking logic enables its hider on every tick of the watcher; that must not
// keep pushing the hider's next tick back.
class TimerTest : public QObject {
    Q_OBJECT
  private slots:
    void settingEnabledAgainDoesNotRestartThePeriod() {
        platform::TTimer hider(nullptr, QStringLiteral("Timer2"), 100);
        QSignalSpy ticks(&hider, &platform::TTimer::timer);
        QElapsedTimer clock;
        clock.start();
        // Re-enable every 20 ms: a restarting timer would never reach 100 ms.
        while (clock.elapsed() < 1000) {
            hider.setEnabled(true);
            QTest::qWait(20);
        }
        QVERIFY2(ticks.count() >= 5, qPrintable(QString::number(ticks.count())));
    }

    void disablingStopsAndEnablingStartsAFreshPeriod() {
        platform::TTimer t(nullptr, QStringLiteral("Timer1"), 50);
        QSignalSpy ticks(&t, &platform::TTimer::timer);
        QVERIFY(t.enabled());
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
        t.setEnabled(false);
        QVERIFY(!t.enabled());
        ticks.clear();
        QTest::qWait(200);
        QCOMPARE(ticks.count(), 0);
        t.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
    }
};

QTEST_GUILESS_MAIN(TimerTest)
#include "timer_test.moc"
