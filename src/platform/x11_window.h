#pragma once

#include <QWidget>

// Window-manager hints written straight onto the native X11 window. No-ops when
// the program does not run on X11.
namespace platform::x11 {

bool available();
void setWindowTypeDock(WId window);
// Adds SKIP_TASKBAR and SKIP_PAGER to _NET_WM_STATE, keeping the states that are
// already there (Qt's ABOVE among them).
void addSkipTaskbarState(WId window);

}  // namespace platform::x11
