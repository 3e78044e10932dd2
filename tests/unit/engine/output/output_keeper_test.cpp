#include <QElapsedTimer>
#include <QTest>
#include <thread>

#include "../fake_output.h"
#include "engine/output/output_keeper.h"

using engine::OutputKeeper;

namespace {
constexpr engine::AudioFormat kFormat{44100, 2};
constexpr int kRetryMs = 200;
const int16_t kSilence[2 * 441] = {};
const engine::AbortSignal kNeverAborted;
}  // namespace

class OutputKeeperTest : public QObject {
    Q_OBJECT
  private slots:
    // Opened in the background, ready at the first sound, and closed with the Listen.
    void opensInTheBackground() {
        FakeOutput output;
        {
            OutputKeeper keeper(output, kFormat, 40, kRetryMs, kNeverAborted);
            keeper.openInBackground();
            QTRY_COMPARE_WITH_TIMEOUT(output.opens.load(), 1, 2000);
            bool fresh = false;
            QVERIFY(keeper.ensure(&fresh));
            QVERIFY(fresh);
            QVERIFY(keeper.ensure(&fresh));
            QVERIFY(!fresh);  // once open, it stays so
            QVERIFY(keeper.write(kSilence, 441));
            QCOMPARE(output.framesWritten.load(), 441LL);
        }
        QVERIFY(!output.status().connected);  // closed by the keeper's end
    }

    // No server: looked for again, but not more often than every retryMs.
    void noServerIsLookedForAgainInTime() {
        FakeOutput output;
        output.serverUp = false;
        OutputKeeper keeper(output, kFormat, 40, kRetryMs, kNeverAborted);
        keeper.openInBackground();
        bool fresh = false;
        QVERIFY(!keeper.ensure(&fresh));
        QCOMPARE(keeper.error(), std::string("Connection refused"));
        QVERIFY(!keeper.ensure(&fresh));
        QCOMPARE(output.opens.load(), 1);
        output.serverUp = true;
        QElapsedTimer t;
        t.start();
        while (!keeper.ensure(&fresh) && t.elapsed() < 2000) {
            QTest::qWait(10);
        }
        QVERIFY(fresh);
        QVERIFY2(t.elapsed() >= kRetryMs - 20, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(output.opens.load(), 2);
    }

    // The server goes: a read of its state or a write says so, the output is
    // closed, and it is opened again at the next sound.
    void aLostServerIsOpenedAgain_data() {
        QTest::addColumn<bool>("byWrite");
        QTest::newRow("noticed by its state") << false;
        QTest::newRow("noticed by a write") << true;
    }
    void aLostServerIsOpenedAgain() {
        QFETCH(bool, byWrite);
        FakeOutput output;
        OutputKeeper keeper(output, kFormat, 40, kRetryMs, kNeverAborted);
        bool fresh = false;
        QVERIFY(keeper.ensure(&fresh));
        QVERIFY(keeper.watch());
        output.serverUp = false;
        QVERIFY(byWrite ? !keeper.write(kSilence, 441) : !keeper.watch());
        QVERIFY(!keeper.isOpen());
        QVERIFY(keeper.watch());  // nothing open to watch: nothing lost again
        output.serverUp = true;
        QVERIFY(keeper.ensure(&fresh));  // at once: a lost server is looked for straight away
        QVERIFY(fresh);
        QCOMPARE(keeper.status().underruns, 0u);
    }
};

QTEST_GUILESS_MAIN(OutputKeeperTest)
#include "output_keeper_test.moc"
