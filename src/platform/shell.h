#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Starting other programs for the user: a named program, or whatever the desktop
// has registered for an address. Programs are started directly with an argument
// list, never through a shell command line.
namespace platform::shell {

// Starts the program found under this name on PATH with the arguments, detached.
// Returns false when there is no such program or it cannot be started.
bool startProgram(const QString& program, const QStringList& arguments);

// Opens the target with the desktop's default handler (xdg-open). A target
// without a scheme that reads as a host name opens as a web address.
// Returns false when the handler cannot be started.
bool openAddress(const QString& target);

// What the default handler is given for a target: addresses with a scheme as
// they are; a bare host name (with an optional port and path) as an http
// address; anything else as a local file, by its absolute file URL.
QString handlerArgument(const QString& target, const QString& workingDirectory);

// When nothing could be started, the shell says so in a box owned by the window
// (none for a top-level box) and the caller goes on.
void reportFailure(QWidget* owner, const QString& target);

}  // namespace platform::shell
