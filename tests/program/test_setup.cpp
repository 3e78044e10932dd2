#include "test_setup.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include "about/TForm2.h"
#include "app/TfrmMain.h"
#include "platform/exception.h"
#include "platform/handler_guard.h"
#include "platform/timer.h"
#include "player_reports.h"

namespace {

bool fault(const char* name) {
    static const QList<QByteArray> faults = qgetenv("RADIO_TEST_FAULT").split(',');
    return faults.contains(QByteArray(name));
}

void startupStep(const char* step) {
    const QByteArray s(step);
    if (s == "create" && fault("create")) {
        throw platform::EOleSysError(QStringLiteral("Class not registered"), -2147221164);
    }
    if (s == "show" && fault("showfail")) {
        // As when the player cannot be loaded: before the window is mapped, with
        // the skin already on.
        throw platform::EOleSysError(QStringLiteral("Unspecified error"), -2147467259);
    }
}

void damageSkin(QByteArray& stream) {
    if (fault("skin")) {
        stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x5a);
    }
}

// Faults of the running program, raised through the same guard as its handlers.
void started() {
    if (fault("errorbox")) {
        QTimer::singleShot(300, frmMain, [] {
            platform::runGuarded(
                [] { throw platform::EOleError(QStringLiteral("Test fault in a handler")); });
        });
    }
    if (fault("tick")) {
        // Runs beside Timer1Timer on every tick of Timer1.
        QObject::connect(frmMain->Timer1, &platform::TTimer::timer, frmMain, [] {
            platform::runGuarded(
                [] { throw platform::EOleError(QStringLiteral("Test fault in a timer tick")); });
        });
    }
    if (fault("closeWhileModal")) {
        auto* poll = new QTimer(frmMain);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (Form2 != nullptr && Form2->isModalShowing()) {
                frmMain->close();
            }
        });
        poll->start(200);
    }
}

}  // namespace

app::ProgramSetup testSetupFromEnvironment() {
    app::ProgramSetup setup;
    setup.stationAddress = qEnvironmentVariable("RADIO_E2E_STATION");
    if (qEnvironmentVariableIsSet("RADIO_E2E_CONTROLDATA")) {
        setup.player.controlData = QByteArray::fromHex(qgetenv("RADIO_E2E_CONTROLDATA"));
    }
    setup.player.engineAvailable = !qEnvironmentVariableIsSet("RADIO_E2E_NO_ENGINE");
    setup.player.engineSettings.walk.nameServer =
        qEnvironmentVariable("RADIO_E2E_NAME_SERVER").toStdString();
    // The rig's own authority, beside the system's: the machine's trust is left alone.
    setup.player.engineSettings.walk.trust.extraCaFile =
        qEnvironmentVariable("RADIO_E2E_CA_FILE").toStdString();
    setup.player.controlCreated = reportPlayer;
    setup.startupStep = startupStep;
    setup.adjustSkin = damageSkin;
    setup.started = started;
    return setup;
}
