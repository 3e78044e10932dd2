#include "platform/session_bus.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace platform {

namespace {
bool keptOff = false;
}  // namespace

bool sessionBusAround() {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") && !keptOff) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
}

void keepOffAbsentSessionBus() {
    if (sessionBusAround()) {
        return;
    }
    // An address of no known kind: libdbus refuses it at once and never
    // autolaunches in its place.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    keptOff = true;
}

bool sessionBusKeptOff() {
    return keptOff;
}

}  // namespace platform
