#!/usr/bin/env bash
# At 2x on a 2560 x 1600 screen, asked for by QT_SCALE_FACTOR=2 and by the X
# resource Xft.dpi: 192: the main window is 253 x 200 at 616,214 in the program's
# pixels, twice that on the screen, and the docking cycle at the top and the right
# edge leaves strips of 3 and 4 of its pixels.
set -u
export DOCKING_SCALE=2
source "$(dirname "$0")/lib.sh"
RIG_SCREEN=2560x1600 docking_desktop_up

for how in QT_SCALE_FACTOR Xft.dpi; do
    echo "2x by $how"
    if [ "$how" = QT_SCALE_FACTOR ]; then
        export QT_SCALE_FACTOR=2
    else
        unset QT_SCALE_FACTOR
        echo "Xft.dpi: 192" | xrdb -merge
    fi
    start_radio "$PROJECT2"
    read -r x y w h < <(rig_geometry "$MAIN")
    [ "$w $h" = "506 400" ] || rig_fail "$how: size at 2x: $w x $h"
    expect "1232 428" "$how: placed at 2x"
    docking_cycle_top 1232
    docking_cycle_right 600
done
echo PASS
