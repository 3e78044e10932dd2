#include <QTest>

#include "engine/buffer/buffer_policy.h"

using engine::BufferInput;
using engine::BufferPolicy;
using engine::BufferState;
using engine::BufferView;

namespace {

// target 300 ms, rebuilt below 220 ms; eased to the slowest tempo (0.9) 120 ms
// below a point 20 ms past the target; gathers 400 ms after running dry; the first
// sound at once, as from a station that sends a burst at the connection; no
// cushion beyond the reserve (see cushionGrowsWhilePlaying)
BufferPolicy policy() {
    BufferPolicy p;
    p.targetMs = 300;
    p.slackMs = 80;
    p.easeMs = 120;
    p.slowestTempo = 0.9;
    p.burstGapMs = 15;
    p.rebufferMs = 400;
    p.startCoverMs = 0;
    p.cushionMs = 0;
    return p;
}

// The same, for a station that sends one packet at a time: the first sound spans
// the 300 ms that the next may take.
BufferPolicy coveringPolicy() {
    BufferPolicy p = policy();
    p.startCoverMs = 300;
    return p;
}

const char* name(BufferState s) {
    switch (s) {
        case BufferState::Starting:
            return "starting";
        case BufferState::Rebuilding:
            return "rebuilding";
        case BufferState::Playing:
            return "playing";
        case BufferState::Starved:
            return "starved";
    }
    return "?";
}

}  // namespace

class BufferPolicyTest : public QObject {
    Q_OBJECT
  private slots:
    // A script of pieces of sound, one per step: "AT QUEUED UNDERRUNS PIECE
    // [CPU-WAIT]" and what the policy then does: "STATE write|hold TEMPO".
    void steps_data() {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("the first piece is written at once, a little slower")
            << QStringList{"0 0 0 40 -> rebuilding write 0.9"};
        QTest::newRow("a burst keeps the tempo of its arrival") << QStringList{
            "0 0 0 40 -> rebuilding write 0.9", "5 250 0 40 -> rebuilding write 0.9"};
        QTest::newRow("eased: 20 ms past the target less 60 is halfway") << QStringList{
            "0 0 0 40 -> rebuilding write 0.9", "100 260 0 40 -> rebuilding write 0.95"};
        QTest::newRow("at the target: its own speed")
            << QStringList{"0 0 0 40 -> rebuilding write 0.9", "100 300 0 40 -> playing write 1"};
        QTest::newRow("late packets may take the slack without a slowdown")
            << QStringList{"0 300 0 40 -> playing write 1", "100 230 0 40 -> playing write 1",
                           "200 221 0 40 -> playing write 1"};
        QTest::newRow("a larger loss has the reserve built again") << QStringList{
            "0 300 0 40 -> playing write 1", "100 219 0 40 -> rebuilding write 0.916"};
        QTest::newRow("never slower than the slowest tempo")
            << QStringList{"0 0 0 40 -> rebuilding write 0.9", "100 0 0 40 -> rebuilding write 0.9",
                           "200 -50 0 40 -> rebuilding write 0.9"};
        QTest::newRow("a packet that came late: played on at once, a little slower")
            << QStringList{"0 300 0 40 -> playing write 1", "100 0 1 40 -> rebuilding write 0.9",
                           "200 300 1 40 -> playing write 1"};
        QTest::newRow("running dry again soon: gather, then play what was gathered")
            << QStringList{"0 300 0 40 -> playing write 1",    "100 0 1 40 -> rebuilding write 0.9",
                           "200 0 2 200 -> starved hold 1",    "300 0 2 150 -> starved hold 1",
                           "400 0 2 50 -> rebuilding write 1", "500 350 2 40 -> playing write 1"};
        QTest::newRow("a run dry long after the last is a late packet again") << QStringList{
            "0 300 0 40 -> playing write 1", "100 0 1 40 -> rebuilding write 0.9",
            "10200 300 1 40 -> playing write 1", "10300 0 2 40 -> rebuilding write 0.9"};
        QTest::newRow("running dry again while gathering changes nothing")
            << QStringList{"0 300 0 40 -> playing write 1", "100 0 1 40 -> rebuilding write 0.9",
                           "200 0 2 100 -> starved hold 1", "300 0 3 100 -> starved hold 1"};
        QTest::newRow("a run dry reported with sound still queued is no run dry")
            << QStringList{"0 300 0 40 -> playing write 1", "100 250 1 40 -> playing write 1",
                           "200 30 2 40 -> rebuilding write 0.9"};
        QTest::newRow("a count seen before the first sound is no dry run") << QStringList{
            "0 0 3 40 -> rebuilding write 0.9", "100 200 3 40 -> rebuilding write 0.9"};
        QTest::newRow("a prompt machine: the first piece at once")
            << QStringList{"0 0 0 140 19 -> rebuilding write 0.9"};
        QTest::newRow("a busy machine: the first sound gathered, then played as an arrival")
            << QStringList{"0 0 0 140 20 -> starting hold 0.9",
                           "250 0 0 140 25 -> starting hold 0.9",
                           "251 0 0 46 25 -> rebuilding write 0.9",
                           "500 250 0 46 -> rebuilding write 0.942"};
        QTest::newRow("a busy machine with sound still queued: no gathering")
            << QStringList{"0 100 0 140 50 -> rebuilding write 0.9"};
    }
    void steps() {
        QFETCH(QStringList, script);
        run(script, policy());
    }

    // A station that sends one packet at a time (the first may hold 139 ms of
    // sound, the next may come 300 ms later): the first sound waits until what is
    // in hand, played at 0.9, lasts until then, or until more comes.
    void startSpansTheNextArrival_data() {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("one packet: held until its sound reaches the next arrival")
            << QStringList{"0 0 0 139 -> starting hold 0.9", "100 0 0 0 -> starting hold 0.9",
                           "146 0 0 0 -> rebuilding write 0.9"};
        QTest::newRow("the next packet comes first: both go out with it")
            << QStringList{"0 0 0 139 -> starting hold 0.9", "80 0 0 232 -> rebuilding write 0.9"};
        QTest::newRow("a burst at the connection: at once")
            << QStringList{"0 0 0 280 -> rebuilding write 0.9"};
        QTest::newRow("sound still queued counts")
            << QStringList{"0 200 0 100 -> rebuilding write 0.9"};
        QTest::newRow("a busy machine gathers by sound alone, whatever the time") << QStringList{
            "0 0 0 139 -> starting hold 0.9", "200 0 0 0 30 -> starting hold 0.9",
            "400 0 0 0 30 -> starting hold 0.9", "480 0 0 232 30 -> rebuilding write 0.9"};
        QTest::newRow("once started, pieces go out as they come") << QStringList{
            "0 0 0 280 -> rebuilding write 0.9", "20 250 0 40 -> rebuilding write 0.942"};
    }
    void startSpansTheNextArrival() {
        QFETCH(QStringList, script);
        run(script, coveringPolicy());
    }

    // When held sound is due, from the state the caller stepped to.
    void startDue() {
        const BufferPolicy p = coveringPolicy();
        BufferInput in;
        in.pieceMs = 139;
        const auto held = engine::bufferStep(BufferView{}, in, p);
        QVERIFY(!held.write);
        QCOMPARE(qRound(engine::startDueAt(held.next, 0, p) * 10), 1456);  // 300 - 139 / 0.9
        QVERIFY(qIsInf(engine::startDueAt(BufferView{}, 0, p)));
        in.cpuWaitMs = 30;  // a busy machine: due by sound alone
        QVERIFY(qIsInf(engine::startDueAt(engine::bufferStep(BufferView{}, in, p).next, 0, p)));
        in.cpuWaitMs = 0;
        in.pieceMs = 400;
        QVERIFY(qIsInf(engine::startDueAt(engine::bufferStep(BufferView{}, in, p).next, 0, p)));
    }

  private:
    static void run(const QStringList& script, const BufferPolicy& p) {
        BufferView view;
        for (const QString& line : script) {
            const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
            const int arrow = parts.indexOf(QStringLiteral("->"));
            QVERIFY(arrow == 4 || arrow == 5);
            QCOMPARE(parts.size(), arrow + 4);
            BufferInput in;
            in.nowMs = parts[0].toDouble();
            in.queuedMs = parts[1].toDouble();
            in.underruns = parts[2].toULongLong();
            in.pieceMs = parts[3].toDouble();
            in.cpuWaitMs = arrow == 5 ? parts[4].toDouble() : 0;
            const auto step = engine::bufferStep(view, in, p);
            const QString got = QStringLiteral("%1 %2 %3")
                                    .arg(name(step.next.state))
                                    .arg(step.write ? "write" : "hold")
                                    .arg(step.tempo, 0, 'g', 3);
            QCOMPARE(got, parts.mid(arrow + 1).join(' '));
            view = step.next;
        }
    }

  private slots:
    // With the reserve in place, what waits (queued and unread) grows towards the
    // cushion at the cushion's tempo, and again once it has fallen by the slack;
    // rebuilding keeps its own tempo, and no cushion leaves the true speed.
    void cushionGrowsWhilePlaying_data() {
        QTest::addColumn<double>("cushionMs");
        QTest::addColumn<QList<double>>("backlogs");  // one step each, 100 ms apart
        QTest::addColumn<QList<double>>("tempos");
        // queued stays at 300 ms: the reserve in place, playing
        QTest::newRow("grows from nothing")
            << 4000.0 << QList<double>{0, 1000, 2000} << QList<double>{0.95, 0.95, 0.95};
        QTest::newRow("in place, then within the slack, then below it")
            << 4000.0 << QList<double>{3700, 3000, 2600, 3500, 3800}
            << QList<double>{1.0, 1.0, 0.95, 0.95, 1.0};
        QTest::newRow("a burst in hand is a cushion at once")
            << 4000.0 << QList<double>{6000, 5000} << QList<double>{1.0, 1.0};
        QTest::newRow("no cushion") << 0.0 << QList<double>{0, 0} << QList<double>{1.0, 1.0};
    }
    void cushionGrowsWhilePlaying() {
        QFETCH(double, cushionMs);
        QFETCH(QList<double>, backlogs);
        QFETCH(QList<double>, tempos);
        BufferPolicy p = policy();
        p.cushionMs = cushionMs;
        BufferView view;
        view.state = BufferState::Playing;
        view.atArrivalMs = 300;
        for (int i = 0; i < backlogs.size(); ++i) {
            BufferInput in;
            in.nowMs = 1000 + 100 * i;
            in.queuedMs = 300;
            in.pieceMs = 40;
            in.backlogMs = backlogs[i];
            const auto step = engine::bufferStep(view, in, p);
            QCOMPARE(name(step.next.state), "playing");
            QVERIFY2(qFuzzyCompare(step.tempo, tempos[i]),
                     qPrintable(QStringLiteral("step %1: tempo %2").arg(i).arg(step.tempo)));
            view = step.next;
        }
        // Rebuilding keeps the tempo its reserve asks for.
        BufferInput in;
        in.nowMs = 5000;
        in.queuedMs = 100;
        in.pieceMs = 40;
        const auto step = engine::bufferStep(view, in, p);
        QCOMPARE(name(step.next.state), "rebuilding");
        QVERIFY(step.tempo < 0.95 || cushionMs == 0);
    }

    // The tempo stays within a tenth of the true speed whatever the output says.
    void tempoIsNeverAudible() {
        const BufferPolicy p = policy();
        BufferView view;
        uint64_t underruns = 0;
        for (int i = 0; i < 2000; ++i) {
            BufferInput in;
            in.nowMs = i * 7.0;
            in.queuedMs = (i * 37) % 500 - 50;
            underruns += i % 97 == 0 ? 1 : 0;
            in.underruns = underruns;
            in.pieceMs = 23;
            const auto step = engine::bufferStep(view, in, p);
            QVERIFY2(step.tempo >= 0.9 && step.tempo <= 1.0, qPrintable(QString::number(i)));
            view = step.next;
        }
    }

    void percentShown() {
        const BufferPolicy p = policy();
        BufferView v;
        QCOMPARE(engine::bufferingPercent(v, p), 0);
        v.heldMs = 150;  // gathering the first sound on a busy machine
        QCOMPARE(engine::bufferingPercent(v, p), 50);
        v.state = BufferState::Starved;
        v.heldMs = 100;
        QCOMPARE(engine::bufferingPercent(v, p), 25);
        v.heldMs = 5000;
        QCOMPARE(engine::bufferingPercent(v, p), 99);
        v.state = BufferState::Rebuilding;
        QCOMPARE(engine::bufferingPercent(v, p), 100);
    }
};

QTEST_APPLESS_MAIN(BufferPolicyTest)
#include "buffer_policy_test.moc"
