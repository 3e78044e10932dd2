#!/usr/bin/env bash
# The tray icon: in icewm's tray from the start; left and right presses open its
# menu at the pointer on the press; "查看新版" starts the browser named
# IEXPLORE.EXE with the new-version page, or the default handler when there is no
# such program; the icon comes back after the tray host restarts; "退出程序" ends
# the program with exit code 0 and the icon leaves the tray.
set -u
source "$(dirname "$0")/tray_rig.sh"
rig_desktop_up
SCREEN_W=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[1]}')

PAGE="http://$(build_value RADIO_DOWNLOAD_HOST)/downexe4273.html"
install_stub IEXPLORE.EXE
install_stub xdg-open
start_radio "$PROJECT2"
wait_for 20 tray_icon || rig_fail "the icon is not in the tray"
[ "$(tray_children)" = 1 ] || rig_fail "$(tray_children) icons in the tray"
main_geometry=$(rig_geometry "$MAIN")
WORK_BOTTOM=$(xprop -root _NET_WORKAREA | awk -F'[=,]' '{print $3 + $5}')

# The icon's picture, as a checksum of its pixels on the screen.
icon_picture() {
    local x y w h
    read -r x y w h < <(rig_geometry "$(tray_icon)")
    import -window root -crop "${w}x${h}+$x+$y" rgb:- 2>/dev/null | md5sum
}
# hover_icon: rests the pointer on the icon until its tooltip shows; prints the
# tooltip's size.
hover_icon() {
    local x y w h
    read -r x y w h < <(rig_geometry "$(tray_icon)")
    move_to $((x + 3)) $((y + 3))
    move_to $((x + w / 2)) $((y + h / 2))
    wait_for 20 tooltip_shown || rig_fail "no tooltip over the icon"
    rig_geometry "$(tooltips | head -1)" | cut -d' ' -f3-4
}
picture=$(icon_picture)
tooltip_size=$(hover_icon)
echo "tooltip shown, $tooltip_size"

# Left and right presses each open the menu at the pointer; the release leaves it
# open; Escape closes it without running anything.
for button in 1 3; do
    open_tray_menu "$button"
    read -r px py < <(xdotool getmouselocation | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/')
    read -r mx my mw mh <<<"$MENU_GEOMETRY"
    # Its left edge at the pointer, unless that would push it off the screen.
    [ "$mx" = "$px" ] || [ $((mx + mw)) = "$SCREEN_W" ] ||
        rig_fail "button $button: menu at x $mx..$((mx + mw)), pointer at x $px"
    # Below the pointer, or above it, pushed up out of the taskbar if need be.
    [ "$my" = "$py" ] || [ $((my + mh)) = "$py" ] || [ $((my + mh)) = "$WORK_BOTTOM" ] ||
        rig_fail "button $button: menu at y $my..$((my + mh)), pointer at y $py"
    is_viewable "$MENU" || rig_fail "button $button: the release closed the menu"
    xdotool key Escape
    wait_for 10 no_popup_menu || rig_fail "Escape did not close the menu"
    echo "button $button: menu $MENU_GEOMETRY at the pointer $px,$py"
done
[ "$(opened_count)" = 0 ] || rig_fail "opening the menu ran something: $(cat "$OPENED")"

# A middle click opens nothing: the next right press opens exactly one menu.
press_tray 2
xdotool mouseup 2
open_tray_menu 3
[ "$(menus | wc -l)" = 1 ] || rig_fail "more than one menu open"
xdotool key Escape
wait_for 10 no_popup_menu || rig_fail "Escape did not close the menu"

# "查看新版" with a browser of that name on PATH.
open_tray_menu 1
choose_item 2
wait_opened 1 || rig_fail "查看新版 started nothing"
[ "$(opened_line 1)" = "IEXPLORE.EXE 1 $PAGE" ] || rig_fail "查看新版 ran: $(opened_line 1)"
wait_for 10 no_popup_menu || rig_fail "the menu stayed open after the choice"
[ "$(rig_geometry "$MAIN")" = "$main_geometry" ] || rig_fail "the main window moved"
is_viewable "$MAIN" || rig_fail "the main window went away"
echo "查看新版: $(opened_line 1)"

# The tray host restarts: the icon comes back and its menu works.
old_icon=$(tray_icon)
rig_restart_wm
wait_for 30 tray_icon || rig_fail "the icon did not come back after the tray restarted"
[ "$(tray_children)" = 1 ] || rig_fail "$(tray_children) icons in the restarted tray"
[ "$(icon_picture)" = "$picture" ] || rig_fail "the icon came back with another picture"
move_to 400 400
wait_for 10 eval '[ -z "$(tooltips)" ]' || rig_fail "the tooltip did not go away"
[ "$(hover_icon)" = "$tooltip_size" ] || rig_fail "the tooltip came back with another size"
echo "icon back in the restarted tray (window $old_icon -> $(tray_icon)), same picture and tooltip"

# Without a browser of that name, the default handler opens the page.
remove_stub IEXPLORE.EXE
open_tray_menu 3
choose_item 2
wait_opened 2 || rig_fail "查看新版 without IEXPLORE.EXE started nothing"
[ "$(opened_line 2)" = "xdg-open 1 $PAGE" ] || rig_fail "查看新版 ran: $(opened_line 2)"
echo "查看新版 without IEXPLORE.EXE: $(opened_line 2)"

# "退出程序" ends the program and the icon leaves the tray.
open_tray_menu 1
shot tray-menu
choose_item 1
expect_exit 0 30 "退出程序"
wait_for 10 tray_empty || rig_fail "the icon stayed in the tray"
echo "退出程序: exit 0, tray empty"

# With nothing on PATH to start, the item says so instead of doing nothing.
start_radio env PATH="$RIG_DIR/empty" "$PROJECT2"
wait_for 20 tray_icon || rig_fail "the icon is not in the tray"
open_tray_menu 3
choose_item 2
wait_for 20 rig_window "$PAGE" || rig_fail "查看新版 with nothing to start said nothing"
echo "查看新版 with nothing to start: a box titled $PAGE"
open_tray_menu 3
choose_item 1
expect_exit 0 30 "退出程序 with the shell's box open"
echo PASS
