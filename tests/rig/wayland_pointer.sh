# The headless Wayland compositor's own pointer (RIG_WM=mutter or kwin_wayland),
# moved as a remote-desktop tool moves it: XWayland and its X clients see what a
# user's pointer does to them, wl_pointer enter, motion and leave, where
# `xdotool mousemove` only warps XWayland's X pointer and the compositor's stays.
# Source this file after desktop.sh and before rig_desktop_up (KWin offers its
# fake-input protocol only to clients it trusts, unless started with the variable
# below), then:
#
#   wl_pointer_up [mutter|kwin_wayland]
#                       starts the helper that holds the pointer (once); the
#                       compositor is RIG_WM's unless named
#   wl_pointer_to X Y   moves the compositor's pointer to screen point X,Y

export KWIN_WAYLAND_NO_PERMISSION_CHECKS=1

WL_POINTER_PID=""

wl_pointer_up() {
    [ -z "$WL_POINTER_PID" ] || return 0
    local wm=${1:-${RIG_WM:-}} env=()
    # The rig's KWin listens on its own socket name and leaves WAYLAND_DISPLAY unset
    # for the program under test; this helper is a Wayland client of it.
    case $wm in
        mutter) ;;
        kwin_wayland) env=(WAYLAND_DISPLAY=wayland-rig) ;;
        *) rig_fail "wl_pointer_up: no Wayland compositor named (RIG_WM=${RIG_WM:-})" ;;
    esac
    mkfifo "$RIG_DIR/wl_pointer.in" "$RIG_DIR/wl_pointer.out"
    # Opened read-write, neither end waits for the other to open.
    exec {WL_POINTER_IN}<>"$RIG_DIR/wl_pointer.in" {WL_POINTER_OUT}<>"$RIG_DIR/wl_pointer.out"
    env "${env[@]}" /usr/bin/python3 "$RIG/wayland_pointer.py" "$wm" \
        <&"$WL_POINTER_IN" >&"$WL_POINTER_OUT" 2>"$RIG_DIR/wl_pointer.log" &
    WL_POINTER_PID=$!
    RIG_PIDS+=("$WL_POINTER_PID")
    local reply=""
    read -r -t 30 -u "$WL_POINTER_OUT" reply
    [ "$reply" = ready ] ||
        rig_fail "no pointer from $wm: ${reply:-no answer} $(tail -3 "$RIG_DIR/wl_pointer.log")"
}

wl_pointer_to() {
    local reply=""
    echo "to $1 $2" >&"$WL_POINTER_IN"
    read -r -t 30 -u "$WL_POINTER_OUT" reply
    [ "$reply" = ok ] || rig_fail "the pointer did not move to $1,$2: ${reply:-no answer}"
}
