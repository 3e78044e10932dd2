# Helpers for the main-window tests.
source "$RIG/desktop.sh"

is_unmapped() { ! is_viewable "$1"; }

# The icewm taskbar's task-button area (its left two thirds), as a checksum of pixels.
taskbar_taskarea() {
    local bar geo
    bar=$(xdotool search --onlyvisible --classname icewm 2>/dev/null | while read -r w; do
        g=$(rig_geometry "$w"); set -- $g
        [ "$3" -ge 600 ] && [ "$4" -ge 16 ] && [ "$4" -le 40 ] && echo "$w" && break
    done)
    [ -n "$bar" ] || return 1
    set -- $(rig_geometry "$bar")
    import -window root -crop "$(($3 * 2 / 3))x$4+$1+$2" rgb:- 2>/dev/null | md5sum
}

# Presses at a point of the main window's outer rectangle (x, y relative to it).
click_main_at() {
    local x y w h
    read -r x y w h < <(rig_geometry "$MAIN")
    xdotool mousemove --sync $((x + $1)) $((y + $2)) click "${3:-1}"
}

expect_exit() {
    rig_wait_exit "${2:-30}" || rig_fail "the program did not end ($3)"
    [ "$APP_RC" = "$1" ] || rig_fail "exit code $APP_RC, expected $1 ($3)"
}
