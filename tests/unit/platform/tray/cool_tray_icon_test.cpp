/*
 * Builds tray icons from different settings and reads them back through the getters. Settings left
 * out of the braces keep their defaults, and the first test relies on that for the icon being
 * visible.
 */
#include <QMenu>
#include <QTest>

#include "platform/tray/cool_tray_icon.h"

// The icon's configuration; presses on a real tray are tested on the desktop.
class CoolTrayIconTest : public QObject {
    Q_OBJECT
  private slots:
    void takesItsSettings();
    void longHintIsCut();
    void noHintWhenHintsAreOff();
};

void CoolTrayIconTest::takesItsSettings() {
    QObject owner;
    QMenu menu;
    platform::TCoolTrayIcon icon(&owner, QStringLiteral("CoolTrayIcon1"),
                                 {.hint = QStringLiteral("澜翎收音机"), .leftPopup = true});
    icon.setPopupMenu(&menu);
    QCOMPARE(icon.objectName(), QStringLiteral("CoolTrayIcon1"));
    QCOMPARE(icon.parent(), &owner);
    QCOMPARE(icon.toolTip(), QStringLiteral("澜翎收音机"));
    QVERIFY(icon.isIconVisible());
    QCOMPARE(icon.popupMenu(), &menu);
}

void CoolTrayIconTest::longHintIsCut() {
    platform::TCoolTrayIcon icon(nullptr, QStringLiteral("icon"),
                                 {.hint = QStringLiteral("澜翎收音机").repeated(20)});
    // 63 characters of two GBK bytes make 126, and one more would pass the limit of 127. The 13
    // repeats give 65 characters, just enough to cut 63 from.
    QCOMPARE(icon.toolTip(), QStringLiteral("澜翎收音机").repeated(13).left(63));
}

void CoolTrayIconTest::noHintWhenHintsAreOff() {
    platform::TCoolTrayIcon icon(
        nullptr, QStringLiteral("icon"),
        {.hint = QStringLiteral("澜翎收音机"), .iconVisible = false, .showHint = false});
    QVERIFY(icon.toolTip().isEmpty());
    QVERIFY(!icon.isIconVisible());
}

QTEST_MAIN(CoolTrayIconTest)
#include "cool_tray_icon_test.moc"
