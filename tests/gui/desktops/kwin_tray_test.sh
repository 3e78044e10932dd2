#!/usr/bin/env bash
# The tray icon under KDE's window manager on X11 (kwin_x11), with a notification
# area that speaks KDE's StatusNotifierItem protocol over the session bus instead
# of XEmbed (tests/gui/tray/sni_host.py, started before the program as Plasma's
# panel is): the icon registers with it, and its tooltip, picture and status read
# back over the bus; the host's right and left presses (ContextMenu, Activate)
# open the program's two-item menu at the pointer, and its items work; the host
# restarts and the icon registers again; "退出程序" ends the program and the icon
# leaves the host.
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=kwin_x11 rig_desktop_up
SCREEN_H=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[2]; exit}')
SNI_HOST="$RIG/../gui/tray/sni_host.py"
command -v gdbus >/dev/null || rig_fail "gdbus (libglib2.0-bin) is missing"

# start_host N: a fresh host logging to $RIG_DIR/sni-N.log; its PID lands in HOST_PID.
start_host() {
    HOST_LOG="$RIG_DIR/sni-$1.log"
    /usr/bin/python3 "$SNI_HOST" "$HOST_LOG" 2>>"$RIG_DIR/sni.err" &
    HOST_PID=$!
    RIG_PIDS+=($HOST_PID)
    wait_for 15 grep -q '^host ' "$HOST_LOG" ||
        rig_fail "the notification host did not come up: $(cat "$RIG_DIR/sni.err")"
}
stop_host() {
    local i
    kill "$HOST_PID"
    wait "$HOST_PID" 2>/dev/null
    for i in "${!RIG_PIDS[@]}"; do
        [ "${RIG_PIDS[i]}" = "$HOST_PID" ] && unset 'RIG_PIDS[i]'
    done
    RIG_PIDS=("${RIG_PIDS[@]}")
}
watcher_gone() { ! rig_sni_watcher_up; }

# wait_item: until the icon is registered with the current host; sets ITEM and ITEM_PATH.
item_registered() { grep -q '^registered ' "$HOST_LOG"; }
wait_item() {
    wait_for 30 item_registered || rig_fail "the icon did not register with the host: $(cat "$HOST_LOG")"
    read -r _ ITEM ITEM_PATH < <(grep '^registered ' "$HOST_LOG" | head -1)
    [ "$(grep -c '^registered ' "$HOST_LOG")" = 1 ] || rig_fail "more than one icon: $(cat "$HOST_LOG")"
}
item_prop() {
    gdbus call --session --dest "$ITEM" --object-path "$ITEM_PATH" \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
item_call() {
    gdbus call --session --dest "$ITEM" --object-path "$ITEM_PATH" \
        --method "org.kde.StatusNotifierItem.$1" "${@:2}" >/dev/null
}
# The n-th quoted string of a property as gdbus prints it.
prop_string() { item_prop "$1" | grep -o "'[^']*'" | sed -n "${2:-1}p" | tr -d "'"; }
# The icon's pictures, "WxH BYTES OPAQUE" each: gdbus prints their ARGB bytes as
# 0x.. numbers, the element type only before the first.
icon_images() {
    item_prop IconPixmap | grep -o '([0-9]*, [0-9]*, \[[^]]*\]' |
        awk -F'[][(), ]+' '{n = 0; opaque = 0
            for (i = 4; i <= NF; i++) if ($i ~ /^0x/) { if (n % 4 == 0 && $i != "0x00") opaque++; n++ }
            print $2 "x" $3, n, opaque}'
}

# The program's menus: its visible windows that the window manager does not
# manage, tooltips aside.
menus() {
    local w
    for w in $(xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP || echo "$w"
    done
}
menu_open() { [ -n "$(menus)" ]; }
no_menu() { [ -z "$(menus)" ]; }
alive() { kill -0 "$APP_PID" 2>/dev/null || rig_fail "the program died ($1)"; }

pointer_at() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }
# (xdotool's --sync waits for a motion that never comes when the pointer is there already)
move_to() {
    pointer_at "$1" "$2" || xdotool mousemove "$1" "$2"
    wait_for 10 pointer_at "$1" "$2" || rig_fail "the pointer did not reach $1,$2"
}

# host_press METHOD: the host's press on the icon with the pointer at 1000,500,
# where a menu of the program fits below and right of it; sets MENU_GEOMETRY.
host_press() {
    move_to 1000 500
    item_call "$1" 1000 500 || rig_fail "$1 failed"
    wait_for 15 menu_open || rig_fail "$1 opened no menu"
    [ "$(menus | wc -l)" = 1 ] || rig_fail "$1 opened $(menus | wc -l) menus"
    MENU_GEOMETRY=$(rig_geometry "$(menus)")
    read -r mx my mw mh <<<"$MENU_GEOMETRY"
    [ "$mx $my" = "1000 500" ] || rig_fail "$1: menu at $mx,$my, the pointer at 1000,500"
    # Two rows of text, each 15 to 40 pixels high.
    ((mh >= 30 && mh <= 80)) || rig_fail "$1: menu $mw x $mh is not the two-item menu"
}
# choose_item N: clicks the N-th of the open menu's two items.
choose_item() {
    local x y w h
    read -r x y w h <<<"$MENU_GEOMETRY"
    move_to $((x + w / 2)) $((y + h * (2 * $1 - 1) / 4))
    xdotool click 1
}

# "查看新版" runs a browser named IEXPLORE.EXE when there is one: this one notes
# what it is given.
mkdir -p "$RIG_DIR/bin"
OPENED="$RIG_DIR/opened.log"
printf '#!/bin/sh\necho "IEXPLORE.EXE $# $*" >>"%s"\n' "$OPENED" >"$RIG_DIR/bin/IEXPLORE.EXE"
chmod +x "$RIG_DIR/bin/IEXPLORE.EXE"
export PATH="$RIG_DIR/bin:$PATH"

start_host 1
start_radio "$PROJECT2"
wait_item
tooltip=$(prop_string ToolTip 2)
[ "$tooltip" = 澜翎收音机 ] || rig_fail "tooltip '$tooltip': $(item_prop ToolTip)"
title=$(prop_string Title)
[ -n "$title" ] || rig_fail "no title: $(item_prop Title)"
status=$(prop_string Status)
[ "$status" = Active ] || rig_fail "status '$status', expected Active"
images=$(icon_images)
icon_name=$(prop_string IconName)
[ -n "$images$icon_name" ] || rig_fail "neither a picture nor an icon name"
while read -r size bytes opaque; do
    [ -n "$size" ] || continue
    [ "$bytes" = $((${size%x*} * ${size#*x} * 4)) ] || rig_fail "a $size picture of $bytes bytes"
    ((opaque > 0)) || rig_fail "the $size picture is blank"
done <<<"$images"
echo "registered $ITEM $ITEM_PATH: title '$title', tooltip '$tooltip', status $status," \
    "pictures $(echo "$images" | cut -d' ' -f1 | tr '\n' ' ')"

# A right press opens the menu, Escape closes it without running anything.
host_press ContextMenu
echo "ContextMenu: menu $MENU_GEOMETRY"
xdotool key Escape
wait_for 15 no_menu || rig_fail "Escape did not close the menu"
[ ! -s "$OPENED" ] || rig_fail "opening the menu ran something: $(cat "$OPENED")"
alive "after ContextMenu"

# A left press opens the same menu; its second item is "查看新版".
host_press Activate
echo "Activate: menu $MENU_GEOMETRY"
choose_item 2
wait_for 20 test -s "$OPENED" || rig_fail "the second item started nothing"
grep -qx 'IEXPLORE.EXE 1 http://[^ ]*/downexe4273.html' "$OPENED" ||
    rig_fail "the second item ran: $(cat "$OPENED")"
wait_for 15 no_menu || rig_fail "the menu stayed open after the choice"
echo "查看新版: $(cat "$OPENED")"
alive "after 查看新版"

# The panel restarts: its watcher leaves the bus and a new one comes.
old_item=$ITEM
stop_host
wait_for 15 watcher_gone || rig_fail "the watcher stayed on the bus"
alive "without a notification host"
start_host 2
wait_item
[ "$(prop_string ToolTip 2)" = 澜翎收音机 ] || rig_fail "tooltip after the restart: $(item_prop ToolTip)"
echo "after the host restarted: registered $ITEM $ITEM_PATH (was $old_item)"
host_press ContextMenu
alive "after the host restarted"

# "退出程序" ends the program, and the icon leaves the host.
choose_item 1
rig_wait_exit 30 || rig_fail "退出程序 did not end the program"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC after 退出程序"
wait_for 15 grep -qx "unregistered $ITEM $ITEM_PATH" "$HOST_LOG" ||
    rig_fail "the icon stayed with the host: $(cat "$HOST_LOG")"
echo "退出程序: exit 0, $(tail -1 "$HOST_LOG")"
echo PASS
