#!/usr/bin/env bash
# The built-in skin on the real desktop: the main window's frame, title bar,
# caption buttons and push buttons; its system menu; the tray menu; the About
# window's frame and group box, while the player area, the banner and the links
# keep their own look. The outer geometry stays exact, and the program writes
# nothing to TMPDIR or HOME.
set -u
source "$(dirname "$0")/skin_lib.sh"
rig_desktop_up
session_bus_up

start_radio env "${APP_ENV[@]}" "$PROJECT2"
[ "$(rig_geometry "$MAIN")" = "616 214 253 200" ] || rig_fail "main window at $(rig_geometry "$MAIN")"

# A click on an empty spot of the client area activates the window.
read -r mx my _ _ < <(rig_geometry "$MAIN")
move_to $((mx + 230)) $((my + 185))
xdotool click 1
# Border rings, title bar, the close button's edge, and the edges of Button2 and
# Button3 (Button1 has the focus, whose edge is darker).
expect_at 20 "main window frame and title bar" "$MAIN" \
    "0,100=$ACTIVE_OUTER" "2,100=$ACTIVE_FACE" "3,100=$ACTIVE_INNER" "252,150=$ACTIVE_OUTER" \
    "250,197=$ACTIVE_FACE~0" "150,13=$ACTIVE_TITLE_MID~10" "231,12=$CAPTION_BUTTON_BORDER~12" \
    "172,123=$BUTTON_BORDER~16" "52,159=$BUTTON_BORDER~16"
keep main-window "$MAIN"
[ "$(rig_geometry "$MAIN")" = "616 214 253 200" ] || rig_fail "the skin changed the main window's geometry"

# The system menu, opened from the title bar.
move_to $((mx + 120)) $((my + 12))
xdotool click 3
wait_for 10 popup_menu || rig_fail "no system menu on a right click on the title bar"
MENU=$(popup_menu)
read -r _ _ w h < <(rig_geometry "$MENU")
expect_at 10 "system menu" "$MENU" "0,$((h / 2))=$MENU_BORDER" \
    "$((w - 3)),$((h - 3))=$MENU_BACKGROUND~4"
keep system-menu "$MENU"
xdotool key Escape
wait_for 10 no_popup_menu || rig_fail "Escape did not close the system menu"

# The tray menu.
open_tray_menu 3
read -r _ _ w h <<<"$MENU_GEOMETRY"
expect_at 10 "tray menu" "$MENU" "0,$((h / 2))=$MENU_BORDER" \
    "$((w - 1)),$((h / 2))=$MENU_BORDER" "$((w - 3)),$((h - 3))=$MENU_BACKGROUND~4"
keep tray-menu "$MENU"
xdotool key Escape
wait_for 10 no_popup_menu || rig_fail "Escape did not close the tray menu"

# The About window: skinned on its first showing, group box included.
move_to $((mx + 4 + 48 + 70)) $((my + 23 + 120 + 16))
xdotool click 1
wait_for 20 rig_window "$ABOUT_TITLE" || rig_fail "no About window"
ABOUT=$(rig_window "$ABOUT_TITLE")
wait_for 20 is_viewable "$ABOUT" || rig_fail "the About window was not mapped"
[ "$(rig_geometry "$ABOUT")" = "907 290 306 366" ] || rig_fail "About window at $(rig_geometry "$ABOUT")"
# GroupBox1 sits at 8,200 of the client area, its left edge halfway down.
expect_at 20 "About window frame, title bar and group box" "$ABOUT" \
    "0,200=$ACTIVE_OUTER" "2,200=$ACTIVE_FACE" "305,300=$ACTIVE_OUTER" \
    "200,13=$ACTIVE_TITLE_MID~10" "12,275=$GROUP_BORDER~12"
keep about-window "$ABOUT"
# The banner keeps its own picture: no skin colour across its middle row.
take_shot
read -r ax ay _ _ < <(rig_geometry "$ABOUT")
python3 "$PIXELS" "$SHOT" "$((ax + 150)),$((ay + 100))=$MENU_BACKGROUND~0" >/dev/null &&
    rig_fail "the banner is painted over"
xdotool key Escape
move_to $((ax + 306 - 14)) $((ay + 13))
xdotool click 1
wait_for 20 eval '! is_viewable "$ABOUT"' || rig_fail "the About window did not close"

# Quit from the tray menu; nothing was written meanwhile.
open_tray_menu 3
choose_item 1
expect_exit 0 30 "quit from the tray menu"
nothing_written
echo "nothing written to HOME or TMPDIR"
