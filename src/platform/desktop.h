#pragma once

#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

// Queries and settings of the desktop the program runs on. Everything here that
// Qt does not answer goes to the X server (see x11_window.cpp).
namespace platform::desktop {

// Where the pointer is; nothing when it is over no window at all. That is the
// bare desktop on an X server; under XWayland it is also any surface that is not
// an X window, where XWayland goes on reporting the last place it saw the pointer
// over one of its own windows.
std::optional<QPoint> pointerPos();
// Asked anew on every call, so a changed screen counts at once.
int primaryScreenWidth();

// A top-level window's outer rectangle, frame included.
QRect outerRect(const QWidget* window);
// Moves a top-level window at once, keeping its size; it is neither activated nor
// restacked. Moving it to where it is changes nothing.
void moveWindow(QWidget* window, QPoint topLeft);

// The program's top-level window at a screen point, respecting the stacking of
// every program's windows; nullptr when none of ours is there.
QWidget* topLevelAt(QPoint screenPoint);

// Window roles for the window manager, to be set before the window is mapped.
void makeDockWindow(QWidget* window);
void markSkipTaskbar(QWidget* window);

}  // namespace platform::desktop
