/*
 * Replays a scripted list of steps on a fresh engine::PermanentRedirects and checks where one
 * address then leads. The test body turns each step into a remember() or an attemptEnded() call,
 * in list order, and calls resolve() once at the end. The order of steps matters: the rows check
 * what a silent attempt forgets and which entry gives way when the table is full.
 */
#include <QTest>

#include "engine/station/redirect_trail.h"

// The permanent redirects a Listen remembers, as a table: what was met and how
// attempts ended, then where an address leads.
class RedirectTrailTest : public QObject {
    Q_OBJECT
  private slots:
    void permanentRedirects_data() {
        // "a>b": a redirect met; "played", "silent": an attempt ended.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("leadsTo");
        QTest::newRow("none met") << QStringList{} << "a"
                                  << "a";
        QTest::newRow("one") << QStringList{"a>b"} << "a"
                             << "b";
        QTest::newRow("a chain") << QStringList{"a>b", "b>c"} << "a"
                                 << "c";
        // The third step closes the circle back to a. Resolving must still return, with c, the
        // last address before a comes round again.
        QTest::newRow("a loop ends") << QStringList{"a>b", "b>c", "c>a"} << "a"
                                     << "c";
        QTest::newRow("to itself") << QStringList{"a>a"} << "a"
                                   << "a";
        QTest::newRow("met anew, to elsewhere") << QStringList{"a>b", "a>c"} << "a"
                                                << "c";
        QTest::newRow("kept while attempts play") << QStringList{"a>b", "played", "played"} << "a"
                                                  << "b";
        // One silent attempt drops the whole chain, not just its last hop: a no longer leads even
        // to b.
        QTest::newRow("forgotten when one plays nothing")
            << QStringList{"a>b", "b>c", "silent"} << "a"
            << "a";
        QTest::newRow("met after the forgetting") << QStringList{"a>b", "silent", "a>c"} << "a"
                                                  << "c";
        // Nine separate pairs, r0>s0 to r8>s8, as arg() fills both %1 marks with the same number.
        // The rows below expect r0 to be gone and r1 to stay, so the table holds eight.
        QStringList nine;
        for (int i = 0; i <= 8; ++i) {
            nine << QString("r%1>s%1").arg(i);
        }
        QTest::newRow("the oldest let go for a ninth") << nine << "r0"
                                                       << "r0";
        QTest::newRow("the others kept") << nine << "r1"
                                         << "s1";
        QTest::newRow("the ninth kept") << nine << "r8"
                                        << "s8";
        // Met again, r0 is the newest: r1 goes in its place.
        QStringList again = nine.mid(0, 8) + QStringList{"r0>t0", "r8>s8"};
        QTest::newRow("met again, kept longer") << again << "r0"
                                                << "t0";
        QTest::newRow("the next oldest let go") << again << "r1"
                                                << "r1";
    }
    void permanentRedirects() {
        QFETCH(QStringList, steps);
        QFETCH(QString, address);
        QFETCH(QString, leadsTo);
        engine::PermanentRedirects redirects;
        for (const QString& step : steps) {
            if (step == "played" || step == "silent") {
                redirects.attemptEnded(step == "played");
            } else {
                // Needs the '>' in the step: a misspelt outcome word would land here, split into
                // one part, and ends[1] would be out of range.
                const QStringList ends = step.split('>');
                redirects.remember(ends[0].toStdString(), ends[1].toStdString());
            }
        }
        QCOMPARE(QString::fromStdString(redirects.resolve(address.toStdString())), leadsTo);
    }
};

QTEST_GUILESS_MAIN(RedirectTrailTest)
#include "redirect_trail_test.moc"
