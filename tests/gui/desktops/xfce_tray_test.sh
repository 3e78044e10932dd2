#!/usr/bin/env bash
# The tray icon in Xfce's panel (xfce4-panel, whose notification area takes
# StatusNotifierItems over the session bus) under xfwm4: the icon is drawn in the
# panel, a press on it opens the program's menu, and when the panel restarts the
# icon comes back and its menu works again.
set -u
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
# The panel reads its layout from the settings daemon, which the session bus
# starts with the bus's own environment: the layout is in place before the bus.
export XDG_CONFIG_HOME="$RIG_DIR/config"
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cp "$here/xfce4-panel.xml" "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/"
RIG_WM=xfwm4 rig_desktop_up
S=$(screen_width)
SCREEN_H=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[2]; exit}')
PANEL_AREA="$S"x40+0+$((SCREEN_H - 40))

panel_up() {
    xfce4-panel --disable-wm-check >>"$RIG_DIR/panel.log" 2>&1 &
    PANEL_PID=$!
    RIG_PIDS+=($PANEL_PID)
    wait_for 60 rig_sni_watcher_up || rig_fail "the panel's notification area did not come up"
}
# The program's item among those the panel's notification area has registered.
registered_items() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        RegisteredStatusNotifierItems 2>/dev/null
}
program_registered() {
    local service pid
    for service in $(registered_items | grep -o "':[0-9.]*" | tr -d "'"); do
        pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.GetConnectionUnixProcessID "$service" | grep -o '[0-9]*' | tail -1)
        [ "$pid" = "$APP_PID" ] && return 0
    done
    return 1
}
panel_shot() { import -window root -crop "$PANEL_AREA" +repage "$1" 2>/dev/null; }
# The icon is where the panel's picture changed since $RIG_DIR/empty.png.
icon_drawn() {
    panel_shot "$RIG_DIR/now.png" &&
        ICON_BOX=$(/usr/bin/python3 "$here/changed_box.py" "$RIG_DIR/empty.png" "$RIG_DIR/now.png" 0 $((SCREEN_H - 40)))
}
menu_open() {
    local w
    for w in $(xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Override Redirect State: yes' &&
            ! xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP && return 0
    done
    return 1
}
no_menu_open() { ! menu_open; }
# A menu window that is not the program's: the panel draws the menu the program
# published on the bus.
panel_menu() {
    local w
    for w in $(xwininfo -root -children | awk '/^ +0x/{print $1}'); do
        xwininfo -id "$w" | grep -q 'Map State: IsViewable' || continue
        xwininfo -id "$w" | grep -q 'Override Redirect State: yes' || continue
        xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $APP_PID\$" && continue
        set -- $(rig_geometry "$w")
        [ "$3" -gt 40 ] && [ "$4" -gt 30 ] && echo "$w" && return 0
    done
    return 1
}
menu_labels() {
    local item
    item=$(registered_items | grep -o "':[0-9.]*" | tr -d "'" | head -1)
    gdbus call --session --dest "$item" --object-path /MenuBar \
        --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' | grep -o "'label': <'[^']*'>"
}
no_panel_menu() { ! panel_menu; }
# The left button on the icon's middle makes the program open its menu; the
# right button makes the panel show the menu the program published. Escape
# closes each.
menu_from_icon() {
    local x y w h
    wait_for 30 icon_drawn || rig_fail "$1: no icon drawn in the panel"
    read -r x y w h <<<"$ICON_BOX"
    pointer_to $((x + w / 2)) $((y + h / 2))
    xdotool click 1
    wait_for 20 menu_open || rig_fail "$1: the left button on the icon at $ICON_BOX opened no menu"
    xdotool key Escape
    wait_for 20 no_menu_open || rig_fail "$1: Escape did not close the program's menu"
    xdotool click 3
    wait_for 20 panel_menu || rig_fail "$1: the right button on the icon showed no menu"
    xdotool key Escape
    wait_for 20 no_panel_menu || rig_fail "$1: Escape did not close the panel's menu"
    echo "$1: icon at $ICON_BOX; the left button opened the program's menu, the right one the panel's"
}

# The panel without the program: two pictures a second apart that agree.
panel_settled() {
    panel_shot "$RIG_DIR/empty.png" && sleep 1 && panel_shot "$RIG_DIR/again.png" &&
        { /usr/bin/python3 "$here/changed_box.py" "$RIG_DIR/empty.png" "$RIG_DIR/again.png" 0 0; [ $? = 3 ]; }
}
panel_up
wait_for 60 panel_settled || rig_fail "the panel without the program never settled"

# The new-version page goes to a stub browser that notes what it is given.
mkdir -p "$RIG_DIR/bin"
OPENED="$RIG_DIR/opened.log"
printf '#!/bin/sh\necho "$(basename "$0") $*" >>"%s"\n' "$OPENED" >"$RIG_DIR/bin/IEXPLORE.EXE"
chmod +x "$RIG_DIR/bin/IEXPLORE.EXE"
page_opened() { grep -q 'downexe4273.html' "$OPENED" 2>/dev/null; }
PATH="$RIG_DIR/bin:$PATH" start_radio "$PROJECT2"
wait_for 30 program_registered || rig_fail "the icon did not register with the panel: $(registered_items)"
menu_from_icon "first start"

# The panel ends (as when it crashes) and starts again: the icon comes back.
kill "$PANEL_PID"
wait "$PANEL_PID" 2>/dev/null
wait_for 30 eval '! rig_sni_watcher_up' || rig_fail "the notification area stayed after the panel ended"
panel_up
wait_for 30 program_registered || rig_fail "the icon did not come back after the panel restarted"
menu_from_icon "after the panel restarted"

# The menu the panel shows is the program's, and choosing in it runs the
# program's handler.
labels=$(menu_labels | tr '\n' ' ')
[[ $labels == *"退出程序"*"查看新版"* ]] || rig_fail "the published menu is not the program's: $labels"
read -r x y w h <<<"$ICON_BOX"
pointer_to $((x + w / 2)) $((y + h / 2))
xdotool click 3
wait_for 20 panel_menu || rig_fail "the right button on the icon showed no menu"
read -r mx my mw mh < <(rig_geometry "$(panel_menu)")
echo "the panel's menu ($labels) at $mx $my $mw $mh"
pointer_to $((mx + mw / 2)) $((my + mh * 3 / 4))
xdotool click 1
wait_for 20 page_opened || rig_fail "choosing 查看新版 in the panel's menu ran nothing"
echo "查看新版 chosen in the panel's menu: $(cat "$OPENED")"

kill -0 "$APP_PID" || rig_fail "the program died"
echo PASS
