#!/usr/bin/env bash
# The skin on boxes and with a damaged skin, through the test build's faults: the
# application's error box and the "Application Error" box wear the skin's frame,
# are placed in the middle of the work area and close from their close box; a
# damaged skin leaves every window in the standard look and the program runs on.
set -u
source "$(dirname "$0")/skin_lib.sh"
rig_desktop_up
session_bus_up
[ -x "$TESTHOOKS" ] || rig_fail "no test build at $TESTHOOKS"
# A handler failure while the loop runs: the error box, captioned with the title.
start_radio env "${APP_ENV[@]}" RADIO_TEST_FAULT=errorbox "$TESTHOOKS"
expect_skinned_box "澜翎收音机V1.0" error-box
is_viewable "$MAIN" || rig_fail "the main window went away with the error box"
kill -0 "$APP_PID" || rig_fail "the program ended after the error box"
open_tray_menu 3
choose_item 1
expect_exit 0 30 "quit after the error box"

# A failure as the main window is first shown: "Application Error", exit code 1.
rig_start_app env "${APP_ENV[@]}" RADIO_TEST_FAULT=showfail "$TESTHOOKS"
expect_skinned_box "Application Error" application-error-box
expect_exit 1 30 "after Application Error"

# A damaged skin: the standard frame (grey border, title bar shaded from left to
# right) on the main window and the About window; the program runs on.
start_radio env "${APP_ENV[@]}" RADIO_TEST_FAULT=skin "$TESTHOOKS"
read -r mx my _ _ < <(rig_geometry "$MAIN")
move_to $((mx + 230)) $((my + 185))
xdotool click 1
expect_at 20 "damaged skin: standard main window frame" "$MAIN" "2,100=$STANDARD_FACE~6" \
    "250,150=$STANDARD_FACE~6"
take_shot
python3 "$PIXELS" "$SHOT" --differ "$((mx + 110)),$((my + 13))" "$((mx + 205)),$((my + 13))" 40 ||
    rig_fail "damaged skin: the title bar is not the standard one"
keep damaged-main-window "$MAIN"
move_to $((mx + 4 + 48 + 70)) $((my + 23 + 120 + 16))
xdotool click 1
wait_for 20 rig_window "$ABOUT_TITLE" || rig_fail "damaged skin: no About window"
ABOUT=$(rig_window "$ABOUT_TITLE")
wait_for 20 is_viewable "$ABOUT" || rig_fail "damaged skin: the About window was not mapped"
expect_at 20 "damaged skin: standard About frame" "$ABOUT" "2,200=$STANDARD_FACE~6"
keep damaged-about-window "$ABOUT"
read -r ax ay _ _ < <(rig_geometry "$ABOUT")
move_to $((ax + 306 - 14)) $((ay + 13))
xdotool click 1
wait_for 20 eval '! is_viewable "$ABOUT"' || rig_fail "damaged skin: the About window did not close"
open_tray_menu 3
read -r _ _ w h <<<"$MENU_GEOMETRY"
take_shot
python3 "$PIXELS" "$SHOT" "$(($(cut -d' ' -f1 <<<"$MENU_GEOMETRY"))),$(($(cut -d' ' -f2 <<<"$MENU_GEOMETRY") + h / 2))=$MENU_BORDER~4" \
    >/dev/null && rig_fail "damaged skin: the tray menu wears the skin"
keep damaged-tray-menu "$MENU"
choose_item 1
expect_exit 0 30 "quit with a damaged skin"
nothing_written
echo "nothing written to HOME or TMPDIR"
