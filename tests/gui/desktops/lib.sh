# What each desktop's test checks, under the window manager or compositor named by
# RIG_WM: the main window's place, size and window-manager state, that it stays on
# top of an ordinary window that is clicked, that it keeps its size against a
# resize request, and the docking cycle at the top and the right edge.
source "$RIG/../gui/docking/lib.sh"


# The window manager's stacking order, bottom to top, as decimal window ids.
stacking() {
    xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | while read -r w; do
        printf '%d\n' "$w"
    done
}
# Whether window $1 lies above window $2 in the window manager's stacking.
stacked_above() {
    local order
    order=$(stacking)
    local a b
    a=$(echo "$order" | grep -nx "$1" | cut -d: -f1)
    b=$(echo "$order" | grep -nx "$2" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
# The colour of one screen pixel, as the X server has it (Xvfb only: XWayland
# has no picture of the screen).
pixel() { import -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}'; }

stays_fixed() {
    for _ in $(seq 10); do
        geometry_is "$MAIN" "$1" || return 1
        sleep 0.05
    done
}

# Starts the program on the desktop brought up and waits for it at its place.
start_at_its_place() {
    S=$(screen_width)
    SCREEN_H=$(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[2]; exit}')
    start_radio "$PROJECT2"
    wait_for "$DEADLINE" geometry_is "$MAIN" "616 214 253 200" ||
        rig_fail "opened at $(rig_geometry "$MAIN"), expected 616 214 253 200"
}

# desktop_checks: every check above; the caller has brought the desktop up.
desktop_checks() {
    start_at_its_place
    has_state "$MAIN" ABOVE || rig_fail "not kept on top: $(net_wm_state "$MAIN")"
    has_state "$MAIN" SKIP_TASKBAR || rig_fail "would get a taskbar entry: $(net_wm_state "$MAIN")"
    has_state "$MAIN" SKIP_PAGER || rig_fail "would show in pagers and switchers: $(net_wm_state "$MAIN")"
    xprop -id "$MAIN" _NET_WM_WINDOW_TYPE | grep -q DOCK || rig_fail "not a dock window"

    # An ordinary window over the radio's lower half, clicked where it is bare:
    # the window manager raises it, and the radio stays above it.
    /usr/bin/python3 "$RIG/../gui/docking/cover_window.py" 560 300 400 300 ordinary &
    local cover=$!
    RIG_PIDS+=($cover)
    ordinary_shown() {
        local id
        id=$(xdotool search --name '^ordinary-window$' 2>/dev/null | head -1)
        [ -n "$id" ] && is_viewable "$id"
    }
    wait_for "$DEADLINE" ordinary_shown || rig_fail "the ordinary window did not appear"
    local ordinary
    ordinary=$(xdotool search --name '^ordinary-window$' | head -1)
    # Window managers place a new ordinary window where they like; it is moved
    # over the radio as its user would (its frame's top-left to 560,300).
    ordinary_over_radio() {
        rig_geometry "$ordinary" | awk '{exit !($1 >= 560 && $1 <= 580 && $2 >= 300 && $2 <= 340)}'
    }
    xdotool windowmove "$ordinary" 560 300
    wait_for "$DEADLINE" ordinary_over_radio ||
        rig_fail "the ordinary window stayed at $(rig_geometry "$ordinary")"
    pointer_to 900 550
    xdotool click 1
    wait_for "$DEADLINE" stacked_above "$MAIN" "$ordinary" ||
        rig_fail "the clicked window went above the radio: stacking $(stacking | tr '\n' ' ')"
    if [ "${RIG_PIXELS:-yes}" = yes ]; then
        # The ordinary window is plain grey where it is alone; where the two
        # overlap, the screen shows the radio.
        local p
        p=$(pixel 900 550)
        [ "$p" = "#808080" ] || rig_fail "the ordinary window is not on screen ($p)"
        p=$(pixel 700 400)
        [ -n "$p" ] && [ "$p" != "#808080" ] || rig_fail "the ordinary window covers the radio ($p)"
    fi
    kill "$cover"
    wait "$cover" 2>/dev/null

    for size in "400 300" "100 100"; do
        xdotool windowsize "$MAIN" $size
        wait_for "$DEADLINE" stays_fixed "616 214 253 200" ||
            rig_fail "resized to $(rig_geometry "$MAIN") after a request for $size"
    done

    docking_cycle_top 616
    docking_cycle_right 300
    kill -0 "$APP_PID" || rig_fail "the program died"
}

# pointer_docking_checks COMPOSITOR: brings up the headless Wayland compositor and
# runs both docking cycles with its own pointer, moved as a user moves it
# (tests/rig/wayland_pointer.sh), not an X pointer warp inside its XWayland.
pointer_docking_checks() {
    source "$RIG/wayland_pointer.sh"  # before the compositor: KWin reads its variable
    RIG_WM=$1 rig_desktop_up
    wl_pointer_up "$1"
    pointer_to() { wl_pointer_to "$1" "$2"; }
    start_at_its_place
    docking_cycle_top 616
    docking_cycle_right 300
    kill -0 "$APP_PID" || rig_fail "the program died"
}
