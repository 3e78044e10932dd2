#!/usr/bin/env bash
# On a screen 880 px wide the start position (616, 214) already reaches into the
# right zone, so the window hides at the right edge right after start.
set -u
source "$(dirname "$0")/lib.sh"
RIG_SCREEN=880x600 docking_desktop_up
[ "$S" = 880 ] || rig_fail "screen is $S px wide"

start_radio "$PROJECT2"
expect "876 214" "right after start"
pointer_to 878 300
expect "$((880 - W)) 214" "pointer on the right strip"
pointer_to 700 300
stays "$((880 - W)) 214" "pointer on the shown window"
pointer_away
expect "876 214" "pointer left the window"

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
