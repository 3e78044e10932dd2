#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTest>

#include "../loopback.h"
#include "platform/exception.h"
#include "player/TWMP9.h"
#include "player/player_control.h"

using engine::PlayState;

namespace {

// An address where nothing listens: the control reaches an error without sound.
QString refusedAddress() {
    int port = 0;
    ::close(bindLoopback(SOCK_STREAM, &port));
    return QStringLiteral("mms://127.0.0.1:%1/radio").arg(port);
}

}  // namespace

class TWMP9Test : public QObject {
    Q_OBJECT
  private slots:
    void hostedThroughTheStages() {
        QWidget form;
        auto* wmp = new TWMP9(&form, {});
        wmp->setGeometry(0, 0, 245, 89);
        // Created with the window: the control exists but is neither loaded nor shown.
        QVERIFY(wmp->control() != nullptr);
        QVERIFY(!wmp->control()->isVisibleTo(wmp));
        // The window's first showing loads the saved state and activates the control
        // in the player area, at the stored extent.
        form.show();
        QVERIFY(wmp->control()->isVisible());
        QCOMPARE(wmp->control()->geometry(), QRect(0, 0, 245, 89));
        QCOMPARE(wmp->control()->volume(), 50);
        QCOMPARE(wmp->control()->isMuted(), false);
        QCOMPARE(wmp->control()->state(), PlayState::Idle);
        QCOMPARE(wmp->control()->property("skinExempt").toBool(), true);
    }

    void pauseBeforeListenAndTheCachedInterface() {
        TWMP9 wmp(nullptr, {});
        IWMPPlayer4* first = wmp.DefaultInterface();
        QVERIFY(first != nullptr);
        wmp.close();
        wmp.close();
        QCOMPARE(wmp.DefaultInterface(), first);
        QCOMPARE(wmp.control()->state(), PlayState::Idle);
    }

    void everyUrlWriteOpensAgain() {
        TWMP9 wmp(nullptr, {});
        int connecting = 0;
        connect(wmp.control(), &player::PlayerControl::stateChanged, this,
                [&](PlayState s) { connecting += s == PlayState::Connecting; });
        const QString address = refusedAddress();
        // The first command loads the control when the window has not been shown.
        wmp.URL = address;
        QTRY_COMPARE_WITH_TIMEOUT(wmp.control()->state(), PlayState::Reconnecting, 10000);
        wmp.URL = address;
        QTRY_COMPARE_WITH_TIMEOUT(wmp.control()->state(), PlayState::Reconnecting, 10000);
        QCOMPARE(connecting, 2);
        wmp.close();
        QCOMPARE(wmp.control()->state(), PlayState::Idle);
    }

    // The program prepares the player before the main window is first shown, so
    // that a rejected saved state ends the start-up before anything is mapped.
    void rejectedSavedStateFailsThePreparation() {
        QWidget form;
        auto* wmp = new TWMP9(&form, {});
        QByteArray bad(164, '\0');
        wmp->setControlData(bad);
        try {
            wmp->prepareForShowing();
            QFAIL("a rejected saved state was loaded");
        } catch (const platform::EOleSysError& e) {
            QCOMPARE(e.className(), QStringLiteral("EOleSysError"));
        }
        QVERIFY(!wmp->control()->isVisible());
    }

    // Without the creation of the control, the component still answers with the
    // control's failure instead of touching a control that does not exist.
    void aComponentWithoutItsControlRaises() {
        TWMP9 wmp;
        QVERIFY(wmp.control() == nullptr);
        try {
            wmp.URL = QStringLiteral("mms://127.0.0.1:1/radio");
            QFAIL("a command reached a control that was never created");
        } catch (const platform::EOleSysError& e) {
            QCOMPARE(e.errorCode(), static_cast<int>(player::kClassNotRegistered));
        }
    }

    // A control that is not there (the engine missing) fails the creation.
    void aMissingEngineFailsTheCreation() {
        player::PlayerSetup setup;
        setup.engineAvailable = false;
        try {
            TWMP9 wmp(nullptr, setup);
            QFAIL("created without an engine");
        } catch (const platform::EOleSysError& e) {
            QCOMPARE(e.errorCode(), static_cast<int>(player::kClassNotRegistered));
        }
    }

    void aBadPropertyWriteRaisesWithTheControlsDescription() {
        TWMP9 wmp(nullptr, {});
        wmp.DefaultInterface();
        const auto status =
            wmp.dispatch()->putProperty(player::kDispUiMode, QStringLiteral("sideways"));
        QCOMPARE(status, player::kInvalidArg);
        QVERIFY(wmp.errorInfo().contains(QStringLiteral("sideways")));
    }
};

QTEST_MAIN(TWMP9Test)
#include "twmp9_test.moc"
