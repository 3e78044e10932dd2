#!/usr/bin/env bash
# The docking cycles under mutter, headless, with the compositor's own pointer moved
# as a user moves it (not an X pointer warp inside its XWayland): onto the window's
# strip, and away over the bare desktop, where no X window is.
set -u
source "$(dirname "$0")/lib.sh"
source "$RIG/wayland_pointer.sh"
RIG_WM=mutter rig_desktop_up
wl_pointer_up mutter
pointer_to() { wl_pointer_to "$1" "$2"; }
S=$(screen_width)
SCREEN_H=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[2]; exit}')
start_radio "$PROJECT2"
wait_for "$DEADLINE" geometry_is "$MAIN" "616 214 253 200" ||
    rig_fail "opened at $(rig_geometry "$MAIN"), expected 616 214 253 200"
docking_cycle_top 616
docking_cycle_right 300
kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
