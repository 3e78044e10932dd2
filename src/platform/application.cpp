/*
 * Holds what the program needs around its windows: error boxes, parking the windows behind an icon
 * bar, the taskbar hint and the check for a usable display. Exceptions pass from
 * reportHandlerFailure() through showException() to showErrorBox(), which shows one box at a time.
 * minimize() fills minimizedWindows_ and restore() empties it again. prepareDisplayPlatform()
 * works through the environment, so it has to run before the Application is constructed, when Qt
 * reads QT_QPA_PLATFORM.
 */
#include "platform/application.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/desktop.h"
#include "platform/exception.h"
#include "platform/form/iconic_bar.h"
#include "platform/handler_guard.h"
#include "platform/keyboard_rules.h"

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The program ends when its main window closes, not when the last window does:
    // a message box closed while the main window is parked must not end the run.
    setQuitOnLastWindowClosed(false);
    // A filter on the application object sees events before the objects they are meant for.
    installEventFilter(new KeyboardRules(this));
}

Application::~Application() {
    // The bar is created without a parent, so it is deleted by hand, here where QApplication still
    // exists: a widget must not outlive it. Before the first minimize() the pointer is null and
    // nothing happens.
    delete iconicBar_;
}

void Application::setTitle(const QString& title) {
    title_ = title;
    setApplicationDisplayName(QString());
    setApplicationName(QStringLiteral("Project2"));
}

void reportHandlerFailure(const std::exception& e) {
    // Null when there is no application yet or it is of another class; the message then goes to
    // stderr.
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    if (app == nullptr) {
        std::fprintf(stderr, "Project2: %s\n", e.what());
        return;
    }
    // Overloads are chosen by static type, which is std::exception here, so without this cast an
    // Exception would lose its own message().
    if (const auto* failure = dynamic_cast<const Exception*>(&e)) {
        app->showException(*failure);
    } else {
        app->showException(e);
    }
}

void Application::showException(const Exception& e) {
    showErrorBox(e.message());
}

void Application::showException(const std::exception& e) {
    showErrorBox(QString::fromLocal8Bit(e.what()));
}

void Application::showErrorBox(const QString& message) {
    // exec() runs an event loop of its own, so another handler can fail while the box is open;
    // that second message is dropped instead of stacking boxes.
    if (boxShown_) {
        return;
    }
    boxShown_ = true;
    QMessageBox box(QMessageBox::Critical, title_, message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
    boxShown_ = false;
}

void Application::showStartupFailure(const QString& className, const QString& message) {
    QString text = QStringLiteral("Exception %1 in module Project2.\n%2").arg(className, message);
    // The closing period is added only when missing: "bad file" ends as "bad file." and "Bad
    // file." stays as it is.
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    // simplified() turns the line break into a space, so stderr gets a single line.
    std::fprintf(stderr, "Project2: %s\n", qPrintable(text.simplified()));
    if (qApp != nullptr) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("ApplicationErrorBox"));
        box.exec();
    }
}

void Application::setToolWindowStyle() {
    // Installs the filter once, however often this is called.
    if (!toolWindowStyle_) {
        toolWindowStyle_ = true;
        installEventFilter(this);
    }
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the map, which is when the window manager reads
    // the state; some managers drop it on every unmap, so it is written each time.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Popups and tooltips are left out, as X11 window managers do not manage them.
        if (w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
            desktop::markSkipTaskbar(w);
        }
    }
    // The event is passed on in every case; marking the window does not consume it.
    return QApplication::eventFilter(watched, event);
}

void Application::minimize() {
    if (isMinimized()) {
        return;
    }
    // The windows are gathered before the first is hidden, so hiding one cannot change which
    // others are found visible.
    for (QWidget* w : topLevelWidgets()) {
        if (w->isVisible() && w->windowType() != Qt::Popup && w != iconicBar_) {
            minimizedWindows_.append(w);
        }
    }
    for (const QPointer<QWidget>& w : std::as_const(minimizedWindows_)) {
        w->hide();
    }
    if (iconicBar_ == nullptr) {
        iconicBar_ = new IconicBar(title_, windowIcon());
        connect(iconicBar_, &IconicBar::restoreRequested, this, &Application::restore);
        connect(iconicBar_, &IconicBar::closeRequested, this, [this] {
            // Restoring first means that a main window which refuses to close is left on screen,
            // not parked.
            restore();
            if (mainWindow_ != nullptr) {
                mainWindow_->close();
            }
        });
    }
    iconicBar_->showAtScreenCorner();
}

void Application::restore() {
    if (iconicBar_ != nullptr) {
        iconicBar_->hide();
    }
    // The list is emptied before any window is shown, so code that runs during show() finds
    // nothing parked, and the loop walks a list of its own.
    const auto windows = std::exchange(minimizedWindows_, {});
    for (const QPointer<QWidget>& w : windows) {
        // A QPointer turns null when its window is deleted while parked.
        if (w != nullptr) {
            w->show();
            w->activateWindow();
        }
    }
}

bool prepareDisplayPlatform() {
    const bool chosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform set by the user is taken as it is, without trying a connection.
    if (chosen) {
        return true;
    }
    if (x11) {
        // Qt would abort on a display that refuses the connection or is not there;
        // one connection tried here says so plainly instead. libxcb writes a
        // refusing server's reason to stderr itself: the line below says it all.
        std::fflush(stderr);
        // The flush comes before the switch so that text still buffered reaches the real stderr
        // and not /dev/null.
        const int savedStderr = ::dup(STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDERR_FILENO);
            ::close(devNull);
        }
        // xcb_connect() returns an object even on failure, so the error is asked of it, and it has
        // to be disconnected either way.
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        const int error = xcb_connection_has_error(probe);
        xcb_disconnect(probe);
        if (savedStderr >= 0) {
            ::dup2(savedStderr, STDERR_FILENO);
            ::close(savedStderr);
        }
        if (error != 0) {
            std::fprintf(stderr,
                         "Project2: cannot connect to the X display %s (is the X server "
                         "running, and may this user use it?)\n",
                         qgetenv("DISPLAY").constData());
            return false;
        }
        // Naming xcb keeps Qt from choosing Wayland when both displays are there.
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    if (wayland) {
        std::fputs(
            "Project2: only a Wayland display is available; the radio needs X11 "
            "(XWayland): set DISPLAY\n",
            stderr);
        return false;
    }
    std::fputs("Project2: no display to show the radio on (DISPLAY is not set)\n", stderr);
    return false;
}

}  // namespace platform
