# Helpers for the tray and About tests: the program's icon in icewm's tray, its
# menu, a stub browser and a stub default handler that record what they are given.
source "$RIG/desktop.sh"

ABOUT_TITLE=版本说明

# A host name the build was configured with (CMakeCache.txt next to the program).
build_value() {
    local dir
    dir=$(dirname "$PROJECT2")
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"
}

# install_stub NAME: a program of that name first on PATH; each call appends
# "NAME ARGC ARG..." to $OPENED.
install_stub() {
    mkdir -p "$RIG_DIR/bin"
    cat >"$RIG_DIR/bin/$1" <<STUB
#!/bin/sh
printf '%s %s %s\n' "\$(basename "\$0")" "\$#" "\$*" >>"$RIG_DIR/opened.log"
STUB
    chmod +x "$RIG_DIR/bin/$1"
    export PATH="$RIG_DIR/bin:$PATH"
    OPENED="$RIG_DIR/opened.log"
    : >"$OPENED"
}
remove_stub() { rm -f "$RIG_DIR/bin/$1"; }
opened_count() { [ -f "$OPENED" ] && wc -l <"$OPENED" || echo 0; }
# wait_opened N: until the stubs have been called N times in all.
wait_opened() { wait_for 20 test "$(opened_count)" -ge "$1"; }
opened_line() { sed -n "${1}p" "$OPENED"; }


window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null; }

# The program's window embedded in the tray (its parent is icewm's tray embedder).
tray_icon() {
    local w
    for w in $(xdotool search --all --pid "$APP_PID" 2>/dev/null); do
        if xwininfo -id "$w" -children 2>/dev/null | grep -q 'Parent window id: .*"YXTrayEmbedder"' &&
            is_viewable "$w"; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# Windows embedded in icewm's tray, of any program.
tray_children() {
    local tray
    tray=$(xdotool search --name '^SystemTray$' 2>/dev/null | head -1)
    [ -n "$tray" ] || return 1
    xwininfo -id "$tray" -tree | grep -c '"YXTrayEmbedder"'
}
tray_empty() { [ "$(tray_children)" = 0 ]; }

is_override_redirect() { xwininfo -id "$1" 2>/dev/null | grep -q 'Override Redirect State: yes'; }

# Visible windows of the program that the window manager does not manage, but the
# icon: its tooltip (TOOLTIP) and its menus (the others).
unmanaged_windows() {
    local w icon
    icon=$(tray_icon)
    for w in $(xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null); do
        [ "$w" != "$icon" ] && is_override_redirect "$w" && echo "$w"
    done
}
tooltips() {
    local w
    for w in $(unmanaged_windows); do
        window_type "$w" | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP && echo "$w"
    done
}
menus() {
    local w
    for w in $(unmanaged_windows); do
        window_type "$w" | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP || echo "$w"
    done
}
tooltip_shown() { [ -n "$(tooltips)" ]; }
popup_menu() {
    local m
    m=$(menus | head -1)
    [ -n "$m" ] && echo "$m"
}
no_popup_menu() { [ -z "$(menus)" ]; }

# press_tray BUTTON: presses (and keeps holding) a button on the tray icon's middle.
press_tray() {
    local icon x y w h
    icon=$(tray_icon) || rig_fail "the icon is not in the tray"
    read -r x y w h < <(rig_geometry "$icon")
    move_to $((x + w / 2)) $((y + h / 2))
    xdotool mousedown "$1"
}

pointer_at() { [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:$1 y:$2" ]; }
# move_to X Y: moves the pointer and waits until it is there (xdotool's --sync
# waits for a motion that never comes when the pointer is there already).
move_to() {
    pointer_at "$1" "$2" && return 0
    xdotool mousemove "$1" "$2"
    wait_for 10 pointer_at "$1" "$2" || rig_fail "the pointer did not reach $1,$2"
}

# open_tray_menu BUTTON: press and release on the icon; the menu must be open by
# the time of the release. Sets MENU and MENU_GEOMETRY.
open_tray_menu() {
    press_tray "$1"
    wait_for 10 popup_menu || rig_fail "button $1 pressed on the icon opened no menu"
    xdotool mouseup "$1"
    MENU=$(popup_menu)
    MENU_GEOMETRY=$(rig_geometry "$MENU")
}

# choose_item N: clicks the N-th of the two items of the open menu.
choose_item() {
    local x y w h
    read -r x y w h <<<"$MENU_GEOMETRY"
    move_to $((x + w / 2)) $((y + h * (2 * $1 - 1) / 4))
    xdotool click 1
}

expect_exit() {
    rig_wait_exit "${2:-30}" || rig_fail "the program did not end ($3)"
    [ "$APP_RC" = "$1" ] || rig_fail "exit code $APP_RC, expected $1 ($3)"
}

# shot NAME: a screenshot of the whole screen into $RADIO_SHOTS, when that is set.
shot() {
    [ -n "${RADIO_SHOTS:-}" ] || return 0
    mkdir -p "$RADIO_SHOTS"
    import -window root "$RADIO_SHOTS/$1.png" 2>/dev/null
}
