#!/usr/bin/env bash
# The main window and the docking cycles under Xfce's window manager (xfwm4) on Xvfb.
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=xfwm4 rig_desktop_up
desktop_checks
echo PASS
