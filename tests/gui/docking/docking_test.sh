#!/usr/bin/env bash
# Edge docking on a real desktop (icewm): the window hides at the top and right
# screen edges, comes back when the real pointer touches the strip it leaves, and
# hides again when the pointer leaves it.
set -u
source "$(dirname "$0")/lib.sh"
docking_desktop_up

# Top edge, the window moved there by another program.
start_radio "$PROJECT2"
move_window 616 10
expect "616 $TOP_HIDDEN" "moved to Top 10"
pointer_to 700 1
expect "616 0" "pointer on the top strip"
# Over the window's frame, caption, player area and a button it counts as over it.
for point in "616 100" "$((616 + W - 1)) 120" "700 10" "$((616 + 4 + 120)) $((23 + 40))" \
    "$((616 + 4 + 37)) $((23 + 88 + 12))"; do
    pointer_to $point
    stays "616 0" "pointer at $point on the shown window"
done
pointer_away
expect "616 $TOP_HIDDEN" "pointer left the window"
pointer_to $((616 + W - 1)) 2
expect "616 0" "pointer on the strip's last pixel"
pointer_away
expect "616 $TOP_HIDDEN" "pointer left again"

# Right edge.
docking_cycle_right 300

# Top-right corner: the top edge wins, and the window is pulled onto the screen.
move_window $((S - W + 10)) 10
expect "$((S - W)) $TOP_HIDDEN" "moved into the top-right corner"
pointer_to $((S - 20)) 1
expect "$((S - W)) 0" "pointer on the corner window's strip"
pointer_away
expect "$((S - W)) $TOP_HIDDEN" "pointer left the corner window"

# Dragged by its title bar into the top zone: hidden under the pointer, and the
# drag ends there; further pointer motion with the button still down neither
# drags the window back nor makes it flicker between the two places.
start_radio "$PROJECT2"
drag_begin
for y in 180 140 100 60 30 22; do drag_pointer_to 716 "$y"; done
expect "616 $TOP_HIDDEN" "dragged to Top 10"
for step in $(seq 1 15); do
    drag_pointer_to $((716 + step * 5)) $((40 + step * 3))
    position_is "616 $TOP_HIDDEN" || rig_fail "the drag went on after hiding: $(position)"
done
drag_end
stays "616 $TOP_HIDDEN" "button released after the drag ended"

# Un-parking: shown at the top, then dragged down with the pointer on it, the
# window stays where it is put, inside the 20-px zone too, pointer there or not.
pointer_to 700 1
expect "616 0" "shown before un-parking"
drag_begin
drag_pointer_to 716 22
drag_end
expect "616 10" "dragged away from the top edge"
stays "616 10" "un-parked inside the top zone, pointer on it"
pointer_away
stays "616 10" "un-parked inside the top zone, pointer away"
drag_begin
drag_pointer_to 716 $((300 + 12))
drag_end
expect "616 300" "dragged to the middle"
pointer_away
stays "616 300" "un-parked in the middle"
# At an edge again with the pointer away, hiding is armed once more.
move_window 616 2
expect "616 $TOP_HIDDEN" "back at the top edge with the pointer away"

# A pointer over another program's window that lies above the strip is away.
python3 "$(dirname "$0")/cover_window.py" 500 0 400 30 &
COVER=$!
RIG_PIDS+=($COVER)
cover_shown() {
    local id
    id=$(xdotool search --name '^docking-cover$' 2>/dev/null | head -1)
    [ -n "$id" ] && is_viewable "$id"
}
wait_for 10 cover_shown || rig_fail "the covering window did not appear"
pointer_to 700 1
stays "616 $TOP_HIDDEN" "pointer on another program's window over the strip"
kill "$COVER"
wait "$COVER" 2>/dev/null
expect "616 0" "the covering window went away"
pointer_away
expect "616 $TOP_HIDDEN" "pointer left after the cover went"

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
