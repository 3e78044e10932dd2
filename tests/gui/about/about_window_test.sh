#!/usr/bin/env bash
# The About window: opened by the About button at 907,290 306x366; modal over the
# main window only; its links hand their targets to the default handler; closed
# and reopened it keeps where and how large the user left it; "退出程序" from the
# tray while it is open ends the program with exit code 0.
set -u
source "$(dirname "$0")/../tray/tray_rig.sh"
RIG_SCREEN=1280x800 rig_desktop_up

DOWNLOAD="http://$(build_value RADIO_DOWNLOAD_HOST)"
install_stub xdg-open
start_radio "$PROJECT2"
main_geometry=$(rig_geometry "$MAIN")

# at WINDOW X Y [BUTTON]: a click at a point of a window's outer rectangle.
at() {
    local x y w h
    read -r x y w h < <(rig_geometry "$1")
    move_to $((x + $2)) $((y + $3))
    xdotool click "${4:-1}"
}
about_window() { rig_window "$ABOUT_TITLE"; }
about_shown() { local w; w=$(about_window) && is_viewable "$w"; }
about_hidden() { ! about_shown; }
open_about() {
    at "$MAIN" $((4 + 48 + 70)) $((23 + 120 + 16))
    wait_for 20 about_shown || rig_fail "the About button showed no About window"
    ABOUT=$(about_window)
}
close_about() {
    local x y w h
    read -r x y w h < <(rig_geometry "$ABOUT")
    at "$ABOUT" $((w - 14)) 13
    wait_for 20 about_hidden || rig_fail "the close box did not close the About window"
}

open_about
geometry=$(rig_geometry "$ABOUT")
[ "$geometry" = "907 290 306 366" ] || rig_fail "About window at $geometry"
echo "About window at $geometry"
shot about

# The main window is blocked: a click on its close box does nothing (checked once
# the links below have been clicked, which come after it).
at "$MAIN" $((253 - 14)) 13

# Each link hands its target to the default handler; the bare host name opens as
# a web address. Client origin (4, 23), link positions as designed.
declare -a links=(
    "8 312 $DOWNLOAD"
    "16 160 $DOWNLOAD/downexe4273.html"
    "80 232 http://$(build_value RADIO_FORUM1_HOST)"
    "80 256 http://$(build_value RADIO_FORUM2_HOST)/"
    "80 280 http://$(build_value RADIO_FORUM3_HOST)/"
)
n=0
for link in "${links[@]}"; do
    read -r lx ly target <<<"$link"
    at "$ABOUT" $((4 + lx + 6)) $((23 + ly + 7))
    n=$((n + 1))
    wait_opened "$n" || rig_fail "the link at $lx,$ly opened nothing"
    [ "$(opened_line "$n")" = "xdg-open 1 $target" ] ||
        rig_fail "the link at $lx,$ly ran: $(opened_line "$n")"
    echo "link at $lx,$ly: $(opened_line "$n")"
done
about_shown || rig_fail "a link click closed the About window"
kill -0 "$APP_PID" || rig_fail "a click on the blocked main window's close box ended the program"
[ "$(rig_geometry "$MAIN")" = "$main_geometry" ] || rig_fail "the main window moved"

# Moved by its title bar and made larger from its lower right corner, closed and
# reopened: it comes back as the user left it.
read -r x y w h < <(rig_geometry "$ABOUT")
move_to $((x + 100)) $((y + 10))
xdotool mousedown 1
move_to $((x + 60)) $((y - 30))
move_to $((x + 50)) $((y - 40))
xdotool mouseup 1
wait_for 10 test "$(rig_geometry "$ABOUT")" = "$((x - 50)) $((y - 50)) $w $h" ||
    rig_fail "dragging the title bar left the window at $(rig_geometry "$ABOUT")"
read -r x y w h < <(rig_geometry "$ABOUT")
move_to $((x + w - 2)) $((y + h - 2))
xdotool mousedown 1
move_to $((x + w + 10)) $((y + h + 10))
move_to $((x + w + 20)) $((y + h + 30))
xdotool mouseup 1
left="$x $y $((w + 22)) $((h + 32))"
wait_for 10 test "$(rig_geometry "$ABOUT")" = "$left" ||
    rig_fail "resizing left the window at $(rig_geometry "$ABOUT"), expected $left"
close_about
kill -0 "$APP_PID" || rig_fail "closing the About window ended the program"
main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$MAIN" ]; }
wait_for 10 main_active || rig_fail "the main window was not active again after the About window"
open_about
[ "$(rig_geometry "$ABOUT")" = "$left" ] ||
    rig_fail "reopened at $(rig_geometry "$ABOUT"), left at $left"
echo "reopened where it was left: $left"

# The tray menu works while the About window is open, and quitting from it ends
# the program.
open_tray_menu 3
choose_item 1
expect_exit 0 30 "退出程序 with the About window open"
wait_for 10 tray_empty || rig_fail "the icon stayed in the tray"
echo "退出程序 with the About window open: exit 0, tray empty"
echo PASS
