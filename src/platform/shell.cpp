#include "platform/shell.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "platform/session_bus.h"

namespace platform::shell {

bool startProgram(const QString& program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return false;
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    if (sessionBusKeptOff()) {
        // What the radio starts finds the desktop as the radio found it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
    }
    return process.startDetached();
}

QString handlerArgument(const QString& target, const QString& workingDirectory) {
    static const QRegularExpression host(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+"
        "(?::[0-9]{1,5})?(?:[/?#].*)?$"));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QString local = QDir(workingDirectory).absoluteFilePath(target);
    if (host.match(target).hasMatch() && !QFileInfo::exists(local)) {
        return QStringLiteral("http://") + target;
    }
    if (scheme.match(target).hasMatch()) {
        return target;
    }
    // As a file URL, so that a name starting with '-' cannot pass for an option.
    return QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded);
}

bool openAddress(const QString& target) {
    if (target.isEmpty()) {
        return false;
    }
    return startProgram(QStringLiteral("xdg-open"), {handlerArgument(target, QDir::currentPath())});
}

void reportFailure(QWidget* owner, const QString& target) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, target, QStringLiteral("无法打开“%1”。").arg(target),
                        QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("ShellErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A message box is application-modal by default, which would also stop the
    // tray icon taking presses: it blocks at most its owner.
    box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    box->show();
}

}  // namespace platform::shell
