#include <QTest>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "engine/connector/eyeballs.h"

using engine::AddressFamily;
using engine::AttemptSchedule;

namespace {

using std::chrono::milliseconds;

// The schedule's clock starts here, far from the clock's epoch.
const AttemptSchedule::TimePoint kStart = AttemptSchedule::TimePoint{} + std::chrono::hours(1);

struct Event {
    int atMs;
    QString what;  // "add" or "fail"
    QStringList addresses;
};

// "300 add 4a 4b" or "100 fail 6a". An address's first character is its family.
Event parseEvent(const QString& text) {
    QStringList words = text.split(' ', Qt::SkipEmptyParts);
    Event event{words.takeFirst().toInt(), words.takeFirst(), words};
    return event;
}

// Runs the schedule through `events` on a clock of the test's own, jumping from
// one event or due attempt to the next. The attempts started, "6a@0 4a@250",
// and "none left@T" when every address failed, T being when the last one did.
QString run(const QStringList& script) {
    std::vector<Event> events;
    for (const QString& line : script) {
        events.push_back(parseEvent(line));
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.atMs < b.atMs; });

    AttemptSchedule schedule;
    QStringList names;
    std::map<QString, int> numbers;
    QStringList trace;
    int lastFailureMs = 0;
    size_t next = 0;
    int nowMs = 0;
    for (int step = 0; step < 100; ++step) {
        for (; next < events.size() && events[next].atMs <= nowMs; ++next) {
            const Event& event = events[next];
            if (event.what == "add") {
                std::vector<int> added;
                for (const QString& name : event.addresses) {
                    numbers[name] = static_cast<int>(names.size());
                    added.push_back(numbers[name]);
                    names << name;
                }
                schedule.add(
                    event.addresses.first().startsWith('6') ? AddressFamily::V6 : AddressFamily::V4,
                    added);
            } else {
                schedule.failed(numbers.at(event.addresses.first()), kStart + milliseconds(nowMs));
                lastFailureMs = nowMs;
            }
        }
        while (const auto started = schedule.startNext(kStart + milliseconds(nowMs))) {
            trace << QString("%1@%2").arg(names[*started]).arg(nowMs);
        }
        int wakeMs = next < events.size() ? events[next].atMs : -1;
        if (const auto due = schedule.nextStartAt()) {
            const int dueMs = static_cast<int>((*due - kStart) / milliseconds(1));
            wakeMs = wakeMs < 0 ? dueMs : std::min(wakeMs, dueMs);
        }
        if (wakeMs < 0) {
            break;
        }
        nowMs = std::max(wakeMs, nowMs);
    }
    if (schedule.exhausted()) {
        trace << QString("none left@%1").arg(lastFailureMs);
    }
    return trace.join(' ');
}

QList<int> list(const std::vector<int>& numbers) {
    return QList<int>(numbers.begin(), numbers.end());
}

}  // namespace

class EyeballsTest : public QObject {
    Q_OBJECT
  private slots:
    // `script`: when the name server's answers come and when attempts fail (an
    // address's first character is its family); `expected`: the attempts started.
    void schedule_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("expected");

        QTest::newRow("at once, then 250 and 500 ms, none failing")
            << QStringList{"0 add 6a", "0 add 4a 4b"} << "6a@0 4a@250 4b@500";
        QTest::newRow("the only attempt in flight fails: the next one at once")
            << QStringList{"0 add 6a", "0 add 4a 4b", "100 fail 6a"} << "6a@0 4a@100 4b@350";
        QTest::newRow("one of two in flight fails: the next one keeps its time")
            << QStringList{"0 add 6a", "0 add 4a 4b", "300 fail 6a"} << "6a@0 4a@250 4b@500";
        QTest::newRow("both in flight fail: the next one at the second failure")
            << QStringList{"0 add 6a", "0 add 4a 4b", "260 fail 6a", "300 fail 4a"}
            << "6a@0 4a@250 4b@300";
        QTest::newRow("every address fails, each at once")
            << QStringList{"0 add 6a 6b", "0 add 4a", "10 fail 6a", "20 fail 4a", "30 fail 6b"}
            << "6a@0 4a@10 6b@20 none left@30";

        QTest::newRow("IPv6 alone") << QStringList{"0 add 6a 6b 6c"} << "6a@0 6b@250 6c@500";
        QTest::newRow("IPv4 alone") << QStringList{"0 add 4a 4b 4c"} << "4a@0 4b@250 4c@500";

        QTest::newRow("interleaved: 2 IPv6, 3 IPv4")
            << QStringList{"0 add 6a 6b", "0 add 4a 4b 4c"} << "6a@0 4a@250 6b@500 4b@750 4c@1000";
        QTest::newRow("interleaved: 3 IPv6, 1 IPv4")
            << QStringList{"0 add 6a 6b 6c", "0 add 4a"} << "6a@0 4a@250 6b@500 6c@750";
        QTest::newRow("interleaved: IPv4 answered first, IPv6 still goes first")
            << QStringList{"0 add 4a 4b", "0 add 6a 6b"} << "6a@0 4a@250 6b@500 4b@750";

        QTest::newRow("IPv6 late: joins among the IPv4 addresses not started")
            << QStringList{"0 add 4a 4b 4c", "100 add 6a 6b"}
            << "4a@0 6a@250 4b@500 6b@750 4c@1000";
        QTest::newRow("IPv4 late: its turn after the IPv6 started meanwhile")
            << QStringList{"0 add 6a 6b", "300 add 4a"} << "6a@0 6b@250 4a@500";
        QTest::newRow("IPv4 late, after the delay ran out with nothing to start: at once")
            << QStringList{"0 add 6a", "400 add 4a"} << "6a@0 4a@400";
        QTest::newRow("IPv4 late, after every IPv6 address failed")
            << QStringList{"0 add 6a", "50 fail 6a", "120 add 4a 4b"} << "6a@0 4a@120 4b@370";
        QTest::newRow("no address") << QStringList{} << "none left@0";
    }
    void schedule() {
        QFETCH(QStringList, script);
        QFETCH(QString, expected);
        QCOMPARE(run(script), expected);
    }

    // What is left to start, in order, once attempts are under way.
    void upcoming() {
        AttemptSchedule schedule;
        schedule.add(AddressFamily::V4, {40, 41, 42});
        schedule.add(AddressFamily::V6, {60, 61});
        QCOMPARE(list(schedule.upcoming()), QList<int>({60, 40, 61, 41, 42}));
        QCOMPARE(schedule.startNext(kStart).value_or(-1), 60);
        QVERIFY(!schedule.startNext(kStart + milliseconds(249)));
        QCOMPARE(list(schedule.upcoming()), QList<int>({40, 61, 41, 42}));
        QCOMPARE(list(schedule.inFlight()), QList<int>({60}));
        QVERIFY(!schedule.exhausted());
    }
};

QTEST_GUILESS_MAIN(EyeballsTest)
#include "eyeballs_test.moc"
