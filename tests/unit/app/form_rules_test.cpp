/*
 * Checks that formCanResize raises a proposed size to at least 170 by 200, each dimension on its
 * own, and sets no upper limit.
 */
#include <QTest>

#include "app/form_rules.h"

class FormRulesTest : public QObject {
    Q_OBJECT
  private slots:
    void canResize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("expectedWidth");
        QTest::addColumn<int>("expectedHeight");
        QTest::newRow("169 widens to 170") << 169 << 250 << 170 << 250;
        QTest::newRow("170 passes") << 170 << 250 << 170 << 250;
        QTest::newRow("199 heightens to 200") << 253 << 199 << 253 << 200;
        QTest::newRow("200 passes") << 253 << 200 << 253 << 200;
        QTest::newRow("100x100") << 100 << 100 << 170 << 200;
        QTest::newRow("400x300 passes") << 400 << 300 << 400 << 300;
        // The smallest int is written as a subtraction because 2147483648 is no int literal; both
        // values are simply raised to the minimum.
        QTest::newRow("negative") << -5 << -2147483647 - 1 << 170 << 200;
        QTest::newRow("huge passes") << 2147483647 << 2147483647 << 2147483647 << 2147483647;
    }
    void canResize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, expectedWidth);
        QFETCH(int, expectedHeight);
        // The third field goes in as true and must come back as true, even when the size was
        // changed.
        const ProposedSize got = formCanResize({width, height, true});
        QCOMPARE(got, (ProposedSize{expectedWidth, expectedHeight, true}));
    }
};

QTEST_APPLESS_MAIN(FormRulesTest)
#include "form_rules_test.moc"
