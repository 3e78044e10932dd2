#!/usr/bin/env bash
# The main window and the docking cycles under mutter, headless, the program on its XWayland.
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=mutter rig_desktop_up
RIG_PIXELS=no desktop_checks
echo PASS
