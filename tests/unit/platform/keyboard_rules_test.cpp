/*
 * Sends key presses to a real push button under an application-wide event filter and counts the
 * clicks that come out. The filter goes in once, before the first row, while the window, its
 * button and its line edit are built afresh for each row. A row gives the key, its modifiers, the
 * state of the button and the clicks expected.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/keyboard_rules.h"

// Enter, the keypad's Enter and Space press the focused button; nothing else does,
// and a button without the focus or disabled is not pressed.
class KeyboardRulesTest : public QObject {
    Q_OBJECT
  private slots:
    // On the application object the filter sees the events of every widget, so the windows built
    // later need no hook of their own.
    void initTestCase() { qApp->installEventFilter(new platform::KeyboardRules(qApp)); }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true << true << 1;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << true << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true << true << 1;
        QTest::newRow("Ctrl+Enter")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << true << 0;
        QTest::newRow("not focused") << int(Qt::Key_Return) << 0 << false << true << 0;
        QTest::newRow("disabled") << int(Qt::Key_Return) << 0 << true << false << 0;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, focused);
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("收听"));
        auto* edit = new QLineEdit;
        layout->addWidget(button);
        layout->addWidget(edit);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Comes before setFocus: a disabled widget cannot take the focus, so in the disabled row
        // the key reaches the button only because it is sent there directly.
        button->setEnabled(enabled);
        (focused ? static_cast<QWidget*>(button) : edit)->setFocus();
        int clicked = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicked; });
        QWidget* target = focused ? static_cast<QWidget*>(button) : edit;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (clicks > 0) {
            QTRY_COMPARE(clicked, clicks);  // the press is animated, as a click is
        } else {
            // Zero cannot be polled for, since it holds before a late click has had time to come.
            QTest::qWait(300);  // well past the 100 ms a pressed button shows
            QCOMPARE(clicked, 0);
        }
    }
};

QTEST_MAIN(KeyboardRulesTest)
#include "keyboard_rules_test.moc"
