#include "platform/desktop.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/x11_window.h"

namespace platform::desktop {

std::optional<QPoint> pointerPos() {
    QPoint p;
    bool overAWindow = true;
    if (!x11::pointerPosition(&p, &overAWindow)) {
        return QCursor::pos();
    }
    if (!overAWindow) {
        return std::nullopt;
    }
    // The X server counts device pixels; Qt's scaling, where there is any, is Qt's.
    return qApp->devicePixelRatio() == 1.0 ? p : QCursor::pos();
}

int primaryScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().width() : 0;
}

QRect outerRect(const QWidget* window) {
    return window->frameGeometry();
}

void moveWindow(QWidget* window, QPoint topLeft) {
    if (window->pos() != topLeft) {
        window->move(topLeft);
    }
}

QWidget* topLevelAt(QPoint screenPoint) {
    // Outside every shown window of ours the answer needs no X server; the docking
    // ticks ask this 20 times a second, mostly with the pointer elsewhere.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool onOne = std::any_of(windows.begin(), windows.end(), [&](const QWidget* w) {
        return w->isVisible() && w->frameGeometry().contains(screenPoint);
    });
    // Qt asks the X server for the window under the point, so another program's
    // window stacked above ours gives no hit.
    return onOne ? QApplication::topLevelAt(screenPoint) : nullptr;
}

void makeDockWindow(QWidget* window) {
    x11::setWindowTypeDock(window->winId());
}

void markSkipTaskbar(QWidget* window) {
    x11::addSkipTaskbarState(window->winId());
}

}  // namespace platform::desktop
