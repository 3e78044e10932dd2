#!/usr/bin/env bash
# The screen width is read anew on every tick: when the primary screen shrinks,
# the window parked at its old right edge is hidden at the new one.
set -u
source "$(dirname "$0")/lib.sh"
docking_desktop_up
[ "$S" = 1280 ] || rig_fail "screen is $S px wide"

start_radio "$PROJECT2"
move_window $((S - W + 10)) 300
expect "$((S - 4)) 300" "moved beyond the right edge"

# 1000 px wide: a second mode of the same output.
xrandr --newmode 1000x800 60 1000 1001 1002 1003 800 801 802 803 &&
    xrandr --addmode screen 1000x800 && xrandr --output screen --mode 1000x800 ||
    rig_fail "could not change the screen's mode"
expect "996 300" "screen narrowed to 1000 px"
pointer_to 998 400
expect "$((1000 - W)) 300" "pointer on the new right strip"

# Back to 1280 with the pointer on the window: it now lies at no edge, so it stays
# where it is, also once the pointer has left it.
xrandr --output screen --mode 1280x800 || rig_fail "could not restore the screen's mode"
wait_for 10 test "$(screen_width)" = 1280 || rig_fail "the screen did not widen"
stays "$((1000 - W)) 300" "screen widened again"
pointer_away
stays "$((1000 - W)) 300" "pointer away after the screen widened"

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
