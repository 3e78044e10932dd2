#pragma once

#include <QWidget>

// What the program asks of the X server directly: window-manager hints written
// onto the native window, and the pointer. No-ops when the program does not run
// on X11.
namespace platform::x11 {

bool available();
// The pointer in device pixels of the root window, and whether it is over a
// window at all rather than over the bare root; false when it cannot be read.
bool pointerPosition(QPoint* position, bool* overAWindow);
void setWindowTypeDock(WId window);
// Adds SKIP_TASKBAR and SKIP_PAGER to _NET_WM_STATE, keeping the states that are
// already there (Qt's ABOVE among them).
void addSkipTaskbarState(WId window);

}  // namespace platform::x11
