#!/usr/bin/env bash
# At 2x (QT_SCALE_FACTOR=2 on a 2560 x 1600 screen): the main window is 253 x 200
# at 616,214 in the program's pixels, twice that on the screen, and the docking
# cycle at the top and the right edge leaves strips of 3 and 4 of its pixels.
set -u
export DOCKING_SCALE=2 QT_SCALE_FACTOR=2
source "$(dirname "$0")/lib.sh"
RIG_SCREEN=2560x1600 docking_desktop_up

start_radio "$PROJECT2"
read -r x y w h < <(rig_geometry "$MAIN")
[ "$w $h" = "506 400" ] || rig_fail "size at 2x: $w x $h"
expect "1232 428" "placed at 2x"
docking_cycle_top 1232
docking_cycle_right 600
echo PASS
