#!/usr/bin/env bash
# Failures: a handler's failure shows one error box captioned with the title and
# the program runs on; a start-up failure shows "Application Error" and exits 1;
# with no display the program says so and exits 1.
set -u
source "$(dirname "$0")/lib.sh"

# No display, one that is not there, and one that refuses the connection: one
# line and exit 1, not an abort inside Qt.
one_line_exit_1() {
    local out rc
    out=$("$@" 2>&1)
    rc=$?
    [ "$rc" = 1 ] || rig_fail "$1 $2: exit $rc ($out)"
    [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || rig_fail "$1 $2: said $out"
    echo "$1 $2: exit 1, '$out'"
}
one_line_exit_1 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$PROJECT2"
free=$(for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || { echo "$n"; break; }; done)
one_line_exit_1 env DISPLAY=":$free" "$PROJECT2"
cookie="$RIG_DIR/refusing.auth"
xauth -f "$cookie" add ":$free" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" 2>/dev/null
Xvfb ":$free" -auth "$cookie" -nolisten tcp >"$RIG_DIR/refusing.log" 2>&1 &
RIG_PIDS+=($!)
wait_for 10 test -e "/tmp/.X11-unix/X$free" || rig_fail "the refusing X server did not start"
one_line_exit_1 env DISPLAY=":$free" XAUTHORITY=/dev/null "$PROJECT2"

rig_desktop_up
boxes() { rig_windows_titled "$1" | wc -l; }

# A timer tick that fails on every tick: exactly one box at a time.
RADIO_TEST_FAULT=tick start_radio "$PROJECT2_TEST"
wait_for 20 test "$(boxes 澜翎收音机V1.0)" -ge 1 || rig_fail "no error box for a failing handler"
for _ in $(seq 20); do
    [ "$(boxes 澜翎收音机V1.0)" = 1 ] || rig_fail "$(boxes 澜翎收音机V1.0) error boxes at once"
    sleep 0.05
done
box=$(rig_window 澜翎收音机V1.0)
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
wait_for 10 is_unmapped "$box" || true
kill -0 "$APP_PID" || rig_fail "the program ended after a handler failure"
is_viewable "$MAIN" || rig_fail "the main window went away after a handler failure"
xdotool windowclose "$MAIN" 2>/dev/null
kill "$APP_PID"; rig_wait_exit 10

# A failure while the main window is built.
RADIO_TEST_FAULT=create rig_start_app "$PROJECT2_TEST"
wait_for 20 rig_window "Application Error" || rig_fail "no Application Error box"
[ -z "$(rig_window "$MAIN_TITLE")" ] || rig_fail "the main window was shown despite the failure"
grep -q "EOleSysError" "$RIG_DIR/app.log" || rig_fail "the report does not name the class"
xdotool windowactivate --sync "$(rig_window "Application Error")" key Return
expect_exit 1 20 "start-up failure"
echo PASS
