#!/usr/bin/env bash
# The main window and the docking cycles under KDE's window manager on X11 (kwin_x11) on Xvfb.
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=kwin_x11 rig_desktop_up
desktop_checks
echo PASS
