#!/usr/bin/env bash
# The top-edge cycle under openbox, whose placement rules differ from icewm's
# (it keeps normal windows partly on screen).
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=openbox docking_desktop_up

start_radio "$PROJECT2"
docking_cycle_top 616

# Dragged into the top zone by the title bar.
pointer_to 700 1
expect "616 0" "shown again"
drag_begin
# A quick pull: the program is held still while the pointer jumps off the top of
# the window, so that its docking ticks come before it sees the motion. A window
# held by its title bar is under the pointer: it neither hides nor arms its hiding
# (checked in the top zone below).
kill -STOP "$APP_PID"
drag_pointer_to 716 312
sleep 0.2 # the 50 ms ticks fall due while the program is held
kill -CONT "$APP_PID"
drag_end
expect "616 300" "dragged down to the middle"
pointer_away
stays "616 300" "un-parked in the middle"
drag_begin
for y in 250 150 60 22; do drag_pointer_to 716 "$y"; done
drag_end
# Un-parked, hiding is not armed: the window stays in the zone until it is at
# an edge with the pointer away.
stays "616 10" "dragged into the top zone while un-parked"
pointer_away
stays "616 10" "un-parked in the top zone, pointer away"
move_window 616 3
expect "616 $TOP_HIDDEN" "at the top edge with the pointer away"

# Dragged into the top zone with hiding armed (fresh start): hidden under the
# pointer, and the drag ends there.
start_radio "$PROJECT2"
drag_begin
for y in 180 120 60 22; do drag_pointer_to 716 "$y"; done
expect "616 $TOP_HIDDEN" "dragged to Top 10"
for step in $(seq 1 10); do
    drag_pointer_to $((716 + step * 5)) $((40 + step * 3))
    position_is "616 $TOP_HIDDEN" || rig_fail "the drag went on after hiding: $(position)"
done
drag_end

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
