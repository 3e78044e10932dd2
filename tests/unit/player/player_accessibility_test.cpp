/*
 * Reads the player through Qt's accessibility interfaces, as a screen reader would, and compares
 * the answers with the control itself. The checks run in sequence on one live control, so a click
 * or a value written by one step is the state the next step starts from.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include "player/TWMP9.h"
#include "player/player_control.h"

// What a screen reader finds in the player: its buttons by what they do, the
// volume with its value, and the status line as text.
class PlayerAccessibilityTest : public QObject {
    Q_OBJECT
  private slots:
    void controls() {
        QWidget form;
        auto* wmp = new TWMP9(&form, {});
        wmp->prepareForShowing();
        form.show();
        player::PlayerControl* control = wmp->control();
        auto* play = control->findChild<QAbstractButton*>(QStringLiteral("PlayButton"));
        auto* mute = control->findChild<QAbstractButton*>(QStringLiteral("MuteButton"));
        auto* volume = control->findChild<QWidget*>(QStringLiteral("VolumeBar"));
        // The children are found by object name, so a renamed one gives a null pointer; stopping
        // here keeps the later calls from using it.
        QVERIFY(play && mute && volume);

        const auto name = [](QObject* o) {
            return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name);
        };
        QCOMPARE(QAccessible::queryAccessibleInterface(play)->role(), QAccessible::Button);
        QCOMPARE(name(play), QStringLiteral("播放"));
        QCOMPARE(name(mute), QStringLiteral("静音"));
        // The name tells what the next click will do, so it changes once the sound is off. The
        // second click restores the state before the volume checks.
        mute->click();
        QCOMPARE(name(mute), QStringLiteral("取消静音"));
        mute->click();

        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(volume);
        QCOMPARE(bar->role(), QAccessible::Slider);
        QCOMPARE(name(volume), QStringLiteral("音量"));
        QAccessibleValueInterface* value = bar->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), control->volume());
        QCOMPARE(value->maximumValue().toInt(), 100);
        // Writing through the interface must move the player's own volume and not just the bar.
        value->setCurrentValue(30);
        QCOMPARE(control->volume(), 30);

        QAccessibleInterface* player = QAccessible::queryAccessibleInterface(control);
        QCOMPARE(player->text(QAccessible::Name), QStringLiteral("播放器"));
        QCOMPARE(player->text(QAccessible::Description), control->stateText());
    }
};

QTEST_MAIN(PlayerAccessibilityTest)
#include "player_accessibility_test.moc"
