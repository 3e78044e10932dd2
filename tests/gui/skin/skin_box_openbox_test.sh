#!/usr/bin/env bash
# Under openbox, which stacks other windows beneath a dock window unless they say
# otherwise, the skinned error box opens over the main window: its title bar is
# sampled where it overlaps the main window.
set -u
source "$(dirname "$0")/skin_lib.sh"
RIG_WM=openbox
rig_desktop_up
session_bus_up
[ -x "$TESTHOOKS" ] || rig_fail "no test build at $TESTHOOKS"

start_radio env "${APP_ENV[@]}" RADIO_TEST_FAULT=errorbox "$TESTHOOKS"
wait_for 30 box_window "澜翎收音机V1.0" || rig_fail "no error box"
read -r bx by bw bh < <(rig_geometry "$(box_window "澜翎收音机V1.0")")
read -r mx my mw mh < <(rig_geometry "$MAIN")
((bx + bw - 40 >= mx && bx + bw - 40 < mx + mw && by + 13 >= my && by + 13 < my + mh)) ||
    rig_fail "the box at $bx,$by ${bw}x$bh does not overlap the main window's title sample"
expect_skinned_box "澜翎收音机V1.0" error-box-openbox

# The main window's close box ends the program.
move_to $((mx + mw - 14)) $((my + 13))
xdotool click 1
expect_exit 0 30 "closing the main window"
nothing_written
