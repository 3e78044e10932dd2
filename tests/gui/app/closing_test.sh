#!/usr/bin/env bash
# Every way of closing the main window ends the program with exit code 0.
set -u
source "$(dirname "$0")/lib.sh"
# icewm keeps Alt+F4 for itself and does not close dock windows with it; with
# that binding off the key reaches the window, which closes itself.
export RIG_ICEWM_PREFS='KeyWinClose=""'
rig_desktop_up

close_by_box() { click_main_at $((253 - 6 - 8)) 13; }
close_by_alt_f4() {
    click_main_at 120 190  # focus the window on its client area
    xdotool key --clearmodifiers alt+F4
}
close_by_system_menu() {
    click_main_at 100 12 3
    wait_for 10 menu_open || rig_fail "no system menu after a right click on the title"
    xdotool key c
}
close_by_icon_menu() {
    click_main_at 11 13
    wait_for 10 menu_open || rig_fail "no system menu from the title bar icon"
    xdotool key c
}
menu_open() { xdotool search --onlyvisible --pid "$APP_PID" --class "Project2" 2>/dev/null | grep -qv "^$MAIN\$"; }

for way in box alt_f4 system_menu icon_menu; do
    start_radio "$PROJECT2"
    close_by_$way
    expect_exit 0 30 "closed by $way"
    echo "closed by $way: exit 0"
done

# With the About window shown modally, closing the main window from code ends the
# modal loop and then the program.
export RADIO_TEST_FAULT=closeWhileModal
start_radio "$PROJECT2_TEST"
click_main_at $((4 + 48 + 70)) $((23 + 120 + 16))  # the About button
expect_exit 0 30 "main window closed while the About window was modal"
unset RADIO_TEST_FAULT
echo PASS
