# Helpers for the edge-docking tests: the real program on a real desktop, the
# real pointer moved with xdotool, positions read back from the X server.
source "$RIG/desktop.sh"

MAIN_TITLE=澜翎收音机
# Positions are the X server's pixels: at QT_SCALE_FACTOR=2 (DOCKING_SCALE=2) the
# program's logical pixels are two of them.
SCALE=${DOCKING_SCALE:-1}
W=$((253 * SCALE))
H=$((200 * SCALE))
# Parked at the top, the window leaves its bottom 3 rows on screen.
TOP_HIDDEN=$(((3 - 200) * SCALE))
RIGHT_STRIP=$((4 * SCALE))
# Generous: CI shares two busy cores. The ticks themselves come every 50 ms.
DEADLINE=${DOCKING_DEADLINE:-15}

# Starts the program afresh (ending the one started before), with the pointer away.
start_radio() {
    if [ -n "${APP_PID:-}" ]; then
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    pointer_away
    rig_start_app "$@"
    wait_for 30 rig_window "$MAIN_TITLE" || rig_fail "the main window did not appear"
    MAIN=$(rig_window "$MAIN_TITLE")
    wait_for 30 is_viewable "$MAIN" || rig_fail "the main window was not mapped"
}

# (xwininfo without a window id would wait for a click)
is_viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
screen_width() { xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[1]; exit}'; }
position() { rig_geometry "$MAIN" | awk '{print $1, $2}'; }
position_is() { [ "$(position)" = "$1" ]; }

# expect "LEFT TOP" WHAT: polls until the main window sits there.
expect() {
    wait_for "$DEADLINE" position_is "$1" ||
        rig_fail "$2: window at $(position), expected $1"
}

# stays "LEFT TOP" WHAT: the window keeps that place for a second (20 ticks).
stays() {
    local i
    for i in $(seq 40); do
        position_is "$1" || rig_fail "$2: window moved to $(position), expected $1"
        sleep 0.025
    done
}

pointer_to() { xdotool mousemove --sync "$1" "$2"; }
# Away from the window and from every edge: over the bare desktop.
pointer_away() { pointer_to 100 $((SCREEN_H / 2)); }

# Moves the window as another program would (a configure request to the X server).
move_window() { xdotool windowmove "$MAIN" "$1" "$2"; }

# Starts a title-bar drag: the button goes down on the caption, 100 px from the
# window's left and 12 px from its top.
drag_begin() {
    local x y w h
    read -r x y w h < <(rig_geometry "$MAIN")
    pointer_to $((x + 100)) $((y + 12))
    xdotool mousedown 1
}
drag_pointer_to() { xdotool mousemove --sync "$1" "$2"; }
drag_end() { xdotool mouseup 1; }

docking_desktop_up() {
    rig_desktop_up
    S=$(screen_width)
    SCREEN_H=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[2]; exit}')
}

# The docking cycle at the top edge, at LEFT: moved to Top 10 by another program,
# the window hides; the pointer on its strip brings it down to the top; the pointer
# away hides it again.
docking_cycle_top() {
    local left=$1
    move_window "$left" $((10 * SCALE))
    expect "$left $TOP_HIDDEN" "moved to Top 10"
    pointer_to $((left + 84 * SCALE)) 1
    expect "$left 0" "pointer on the top strip"
    pointer_away
    expect "$left $TOP_HIDDEN" "pointer left the window"
}

# The same at the right edge, at TOP: moved 10 px beyond it, the window leaves its
# 4-pixel strip (in the program's pixels).
docking_cycle_right() {
    local top=$1
    move_window $((S - W + 10 * SCALE)) "$top"
    expect "$((S - RIGHT_STRIP)) $top" "moved 10 px beyond the right edge"
    pointer_to $((S - 2)) $((top + 100))
    expect "$((S - W)) $top" "pointer on the right strip"
    pointer_away
    expect "$((S - RIGHT_STRIP)) $top" "pointer left the right-edge window"
}
