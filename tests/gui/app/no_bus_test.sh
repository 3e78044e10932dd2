#!/usr/bin/env bash
# On a bare X session without a session bus the program runs without D-Bus: it
# starts no bus (no dbus-launch, no dbus-daemon left behind) and writes nothing
# under HOME, TMPDIR or XDG_RUNTIME_DIR, while its window, About window and tray
# menu are used and it is quit.
set -u
source "$(dirname "$0")/../tray/tray_rig.sh"
rig_desktop_up
unset DBUS_SESSION_BUS_ADDRESS

# The program's own HOME, TMPDIR and runtime folder, empty, to see what it writes.
for d in home tmp runtime; do mkdir -p "$RIG_DIR/$d"; done
chmod 700 "$RIG_DIR/runtime"
listing() { (cd "$RIG_DIR" && find home tmp runtime | sort); }
before_files=$(listing)
# A bus the program started has the program's environment, its HOME among it: the
# buses of other tests running beside this one have not.
bus_processes() {
    local pid
    for pid in $(pgrep -x 'dbus-daemon|dbus-launch'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$RIG_DIR/home" && echo "$pid"
    done | sort
}
before_processes=$(bus_processes)

HOME="$RIG_DIR/home" TMPDIR="$RIG_DIR/tmp" XDG_RUNTIME_DIR="$RIG_DIR/runtime" \
    start_radio "$PROJECT2"
about_shown() { local w; w=$(rig_window "$ABOUT_TITLE") && is_viewable "$w"; }
read -r x y w h < <(rig_geometry "$MAIN")
move_to $((x + 4 + 48 + 70)) $((y + 23 + 120 + 16))
xdotool click 1
wait_for 20 about_shown || rig_fail "no About window"
ABOUT=$(rig_window "$ABOUT_TITLE")
read -r x y w h < <(rig_geometry "$ABOUT")
move_to $((x + w - 14)) $((y + 13))
xdotool click 1
wait_for 20 bash -c "! xwininfo -id $ABOUT 2>/dev/null | grep -q IsViewable" ||
    rig_fail "the About window did not close"
wait_for 20 tray_icon || rig_fail "no tray icon"
open_tray_menu 3
xdotool key Escape
wait_for 10 no_popup_menu || rig_fail "Escape did not close the menu"
# 退出程序, the menu's first item.
open_tray_menu 1
choose_item 1
expect_exit 0 20 "quitting from the tray menu"

after_files=$(listing)
[ "$after_files" = "$before_files" ] ||
    rig_fail "written: $(diff <(echo "$before_files") <(echo "$after_files") | grep '^>' | tr '\n' ' ')"
after_processes=$(bus_processes)
[ "$after_processes" = "$before_processes" ] ||
    rig_fail "bus processes left: $(comm -13 <(echo "$before_processes") <(echo "$after_processes") | tr '\n' ' ')"
echo "no bus started, nothing written under HOME, TMPDIR or XDG_RUNTIME_DIR"
echo PASS
