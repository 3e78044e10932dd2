#!/usr/bin/env bash
# The main window on a real desktop: where it opens, its window-manager state, no
# taskbar button, fixed size, dragging by the title bar, minimising and restoring.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
empty_taskbar=$(taskbar_taskarea) || rig_fail "no icewm taskbar found"

start_radio "$PROJECT2"
geometry_is "$MAIN" "616 214 253 200" || rig_fail "opened at $(rig_geometry "$MAIN")"
has_state "$MAIN" ABOVE || rig_fail "not always on top: $(net_wm_state "$MAIN")"
has_state "$MAIN" SKIP_TASKBAR || rig_fail "would get a taskbar button: $(net_wm_state "$MAIN")"
has_state "$MAIN" SKIP_PAGER || rig_fail "would show in pagers: $(net_wm_state "$MAIN")"
xprop -id "$MAIN" _NET_WM_WINDOW_TYPE | grep -q DOCK || rig_fail "not a dock window"
wait_for 10 test "$(taskbar_taskarea)" = "$empty_taskbar" || rig_fail "the taskbar changed"
# The globe is the window's icon, in the sizes a window manager draws.
icons=$(xprop -id "$MAIN" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for size in 16 24 32 48; do
    [[ $icons == *"($size x $size)"* ]] || rig_fail "no $size-pixel window icon: $icons"
done

# Every proposed size ends as 253 x 200. The window manager passes a dock
# window's resize request straight to the X server, so the window puts its size
# back at once; what is checked is that it settles there and stays.
stays_fixed() {
    for _ in $(seq 10); do
        geometry_is "$MAIN" "616 214 253 200" || return 1
        sleep 0.05
    done
}
for size in "400 300" "100 100" "253 100"; do
    xdotool windowsize "$MAIN" $size
    wait_for 10 stays_fixed || rig_fail "resized to $(rig_geometry "$MAIN") after $size"
done
# Dragging the frame's corner does not resize either.
xdotool mousemove --sync $((616 + 252)) $((214 + 199)) mousedown 1 \
    mousemove --sync $((616 + 300)) $((214 + 260)) mouseup 1
wait_for 5 geometry_is "$MAIN" "616 214 253 200" || rig_fail "frame drag resized to $(rig_geometry "$MAIN")"

# Dragging the title bar moves the window with the pointer.
xdotool mousemove --sync $((616 + 100)) $((214 + 12)) mousedown 1
for step in 10 20 30 40 50; do
    xdotool mousemove --sync $((616 + 100 + step)) $((214 + 12 + step * 2))
done
xdotool mouseup 1
wait_for 10 geometry_is "$MAIN" "666 314 253 200" || rig_fail "drag ended at $(rig_geometry "$MAIN")"

# Minimising hides the program behind a small bar at the lower left; a click on
# it restores the window, still without a taskbar button.
click_main_at $((253 - 6 - 18 - 8)) 13
wait_for 10 is_unmapped "$MAIN" || rig_fail "minimise did not hide the window"
wait_for 10 rig_window "澜翎收音机V1.0" || rig_fail "no bar for the minimised program"
BAR=$(rig_window "澜翎收音机V1.0")
wait_for 10 is_viewable "$BAR" || rig_fail "the minimised bar is not shown"
has_state "$BAR" SKIP_TASKBAR || rig_fail "the minimised bar has a taskbar button"
read -r bx by bw bh < <(rig_geometry "$BAR")
xdotool mousemove --sync $((bx + 60)) $((by + 12)) click 1
wait_for 10 is_viewable "$MAIN" || rig_fail "a click on the bar did not restore"
wait_for 10 is_unmapped "$BAR" || rig_fail "the bar stayed after restoring"
has_state "$MAIN" SKIP_TASKBAR || rig_fail "restored window has a taskbar button"
geometry_is "$MAIN" "666 314 253 200" || rig_fail "restored at $(rig_geometry "$MAIN")"
wait_for 10 test "$(taskbar_taskarea)" = "$empty_taskbar" || rig_fail "the taskbar changed after restore"

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
