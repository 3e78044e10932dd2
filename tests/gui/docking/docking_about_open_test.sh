#!/usr/bin/env bash
# While the About window is open (modal), the docking ticks go on: the main window
# still hides and shows, and a pointer over the About window counts as away.
set -u
source "$(dirname "$0")/lib.sh"
docking_desktop_up

about_window() {
    local w g
    for w in $(xdotool search --all --pid "$APP_PID" --onlyvisible 2>/dev/null); do
        [ "$w" = "$MAIN" ] && continue
        is_viewable "$w" || continue
        g=$(rig_geometry "$w")
        set -- $g
        [ "$3" -ge 100 ] && [ "$4" -ge 100 ] && echo "$w" && return 0
    done
    return 1
}

start_radio "$PROJECT2"
# The About button, in the main window's client area at (48, 120), 153 x 33.
pointer_to $((616 + 4 + 48 + 76)) $((214 + 23 + 120 + 16))
xdotool click 1
wait_for 30 about_window || rig_fail "the About window did not open"
ABOUT=$(about_window)
read -r ax ay aw ah < <(rig_geometry "$ABOUT")
rig_log "About window at $ax $ay ${aw}x$ah"

# A point of the top strip that the About window does not cover.
strip_x=""
for x in $(seq 620 10 860); do
    if ! ((x >= ax && x < ax + aw && ay <= 1)); then strip_x=$x; break; fi
done
[ -n "$strip_x" ] || rig_fail "the About window covers the whole strip"

active_is_about() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$ABOUT" ]; }
wait_for 10 active_is_about || rig_fail "the About window is not the active window"

pointer_to $((ax + aw / 2)) $((ay + ah / 2))
move_window 616 10
expect "616 $TOP_HIDDEN" "moved to Top 10, pointer over the About window"
pointer_to "$strip_x" 1
expect "616 0" "pointer on the strip while About is open"
pointer_to $((ax + aw / 2)) $((ay + ah / 2))
expect "616 $TOP_HIDDEN" "pointer moved onto the About window"
pointer_away
move_window $((S - W + 10)) 300
expect "$((S - 4)) 300" "moved beyond the right edge while About is open"
pointer_to $((S - 2)) 450
expect "$((S - W)) 300" "pointer on the right strip while About is open"
pointer_away
expect "$((S - 4)) 300" "pointer away while About is open"

is_viewable "$ABOUT" || rig_fail "the About window closed"
# Hiding and showing moved the main window without activating it.
active_is_about || rig_fail "the active window is now $(xdotool getactivewindow 2>/dev/null)"
kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
