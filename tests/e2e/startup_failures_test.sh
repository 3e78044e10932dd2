#!/usr/bin/env bash
# The player at start-up: a media engine that cannot be created, or a saved state
# that the control rejects, ends the start-up with "Application Error" naming
# EOleSysError and exit code 1, before the main window or the tray icon appear.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up

app_windows() { xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null; }
# Only the box is on screen: no main window, no tray icon.
only_the_box() { [ "$(app_windows | wc -l)" = 1 ]; }

check_startup_failure() {
    wait_for 30 rig_window "Application Error" || rig_fail "no Application Error box ($1)"
    rig_main_window && rig_fail "the main window was shown ($1)"
    only_the_box || rig_fail "more than the box is shown ($1): $(app_windows | wc -l) windows"
    grep -q "EOleSysError" "$RIG_DIR/app.log" || rig_fail "the report does not name EOleSysError ($1)"
    grep "Project2:" "$RIG_DIR/app.log"
    xdotool windowactivate --sync "$(rig_window "Application Error")" key Return
    rig_wait_exit 20 || rig_fail "the program did not end ($1)"
    [ "$APP_RC" = 1 ] || rig_fail "exit code $APP_RC ($1)"
}

echo "No media engine"
RADIO_E2E_NO_ENGINE=1 rig_start_app "$PROJECT2_TEST"
check_startup_failure "no engine"

echo "Saved state rejected"
for state in "" 00 "$(printf '00%.0s' $(seq 164))"; do
    RADIO_E2E_CONTROLDATA=$state rig_start_app "$PROJECT2_TEST"
    check_startup_failure "saved state '${state:0:8}...' (${#state} hex digits)"
done
echo PASS
