#include "platform/desktop.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/x11_window.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::desktop {

namespace {

// A connection of our own for the pointer: the docking ticks read it 20 times a
// second, and on Qt's connection every answer also wakes Qt's event reader thread.
xcb_connection_t* pointerConnection() {
    static xcb_connection_t* connection = [] {
        xcb_connection_t* c = x11::available() ? xcb_connect(nullptr, nullptr) : nullptr;
        if (c != nullptr && xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
        }
        return c;
    }();
    return connection;
}

}  // namespace

QPoint pointerPos() {
    // The X server counts device pixels; Qt's scaling, where there is any, is Qt's.
    xcb_connection_t* c = qApp->devicePixelRatio() == 1.0 ? pointerConnection() : nullptr;
    if (c == nullptr) {
        return QCursor::pos();
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (reply == nullptr) {
        return QCursor::pos();
    }
    const QPoint p(reply->root_x, reply->root_y);
    free(reply);
    return p;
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
