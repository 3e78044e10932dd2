# Helpers for the skin tests: the colours the built-in skin must put on screen, and
# checks of screen pixels relative to a window.
source "$(dirname "${BASH_SOURCE[0]}")/../tray/tray_rig.sh"
PIXELS="$(dirname "${BASH_SOURCE[0]}")/pixels.py"
# The same program with test-only faults, built beside it.
TESTHOOKS="$PROJECT2_TEST"

# resources/skin/skin.ini and the style sheets beside it.
ACTIVE_OUTER='#1b4478'
ACTIVE_FACE='#3c78c0'
ACTIVE_INNER='#2a5d9c'
ACTIVE_TITLE_MID='#4883c8'  # halfway down the title bar's gradient
CAPTION_BUTTON_BORDER='#1b4478'
BUTTON_BORDER='#4f80ba'
MENU_BORDER='#2f6196'
MENU_BACKGROUND='#f6f9fd'
GROUP_BORDER='#8fb0d6'
# The standard frame (src/platform/frame/frame_painter.cpp) under Qt's Fusion palette.
STANDARD_FACE='#efefef'

# The program must write nothing to TMPDIR or HOME: it runs with empty ones of its
# own, checked at the end. Qt's runtime directory is the session's, set apart.
APP_HOME="$RIG_DIR/home"
APP_TMP="$RIG_DIR/tmp"
mkdir -p "$APP_HOME" "$APP_TMP" "$RIG_DIR/runtime"
chmod 700 "$RIG_DIR/runtime"
# Used as: start_radio env "${APP_ENV[@]}" PROGRAM (env execs, so APP_PID is the program's).
APP_ENV=(HOME="$APP_HOME" TMPDIR="$APP_TMP" XDG_RUNTIME_DIR="$RIG_DIR/runtime")
# A session bus of the test's own, as a desktop session has: without one, the
# bus library would start one and note it under HOME.
session_bus_up() {
    dbus-daemon --session --nofork --address="unix:path=$RIG_DIR/bus" >/dev/null 2>&1 &
    RIG_PIDS+=($!)
    wait_for 10 test -S "$RIG_DIR/bus" || rig_fail "no session bus"
    APP_ENV+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$RIG_DIR/bus")
}
nothing_written() {
    local found
    found=$(find "$APP_HOME" "$APP_TMP" -mindepth 1 2>/dev/null)
    [ -z "$found" ] || rig_fail "the program wrote to HOME or TMPDIR: $found"
}

SHOT="$RIG_DIR/shot.ppm"
take_shot() { import -window root -depth 8 "$SHOT" 2>/dev/null; }

# check_at WINDOW X,Y=#RRGGBB[~TOL]...: points relative to the window's outer
# rectangle, checked on a fresh screenshot.
check_at() {
    local win=$1 x y w h probe out=()
    shift
    read -r x y w h < <(rig_geometry "$win")
    for probe in "$@"; do
        local at=${probe%%=*} want=${probe#*=}
        out+=("$((x + ${at%,*})),$((y + ${at#*,}))=$want")
    done
    take_shot && python3 "$PIXELS" "$SHOT" "${out[@]}"
}

# expect_at SECONDS WHAT WINDOW X,Y=#RRGGBB[~TOL]...: polls check_at until it holds.
expect_at() {
    local seconds=$1 what=$2
    shift 2
    if ! wait_for "$seconds" check_at "$@"; then
        local why
        why=$(check_at "$@")
        [ -z "${RADIO_SHOTS:-}" ] || convert "$SHOT" "$RADIO_SHOTS/failed.png"
        rig_fail "$what: $why"
    fi
    echo "$what: as expected"
}

# keep NAME WINDOW: a crop of the window into $RADIO_SHOTS, when that is set.
keep() {
    [ -n "${RADIO_SHOTS:-}" ] || return 0
    local x y w h
    read -r x y w h < <(rig_geometry "$2")
    mkdir -p "$RADIO_SHOTS"
    local left=$((x > 20 ? x - 20 : 0)) top=$((y > 20 ? y - 20 : 0))
    import -window root -crop "$((w + 40))x$((h + 40))+$left+$top" +repage \
        "$RADIO_SHOTS/$1.png" 2>/dev/null
}


box_window() { rig_window "$1"; }
geometry_is() { [ "$(rig_geometry "$1")" = "$2" ]; }
# expect_skinned_box TITLE NAME: the box is mapped, in the skin, in the middle of the
# work area (the screen less the taskbar); its title bar drags it and its close box
# closes it.
expect_skinned_box() {
    wait_for 30 box_window "$1" || rig_fail "no box captioned $1"
    BOX=$(box_window "$1")
    wait_for 20 is_viewable "$BOX" || rig_fail "the box $1 was not mapped"
    local x y w h
    read -r x y w h < <(rig_geometry "$BOX")
    expect_at 20 "box \"$1\": frame and title bar" "$BOX" \
        "0,$((h / 2))=$ACTIVE_OUTER" "2,$((h / 2))=$ACTIVE_FACE" "3,$((h / 2))=$ACTIVE_INNER" \
        "$((w - 1)),$((h / 2))=$ACTIVE_OUTER" "$((w / 2)),$((h - 1))=$ACTIVE_OUTER" \
        "$((w - 40)),13=$ACTIVE_TITLE_MID~10" "$((w - 22)),12=$CAPTION_BUTTON_BORDER~12"
    keep "$2" "$BOX"
    local AREA_X AREA_Y AREA_W AREA_H
    read -r AREA_X AREA_Y AREA_W AREA_H < <(xprop -root _NET_WORKAREA | awk -F'[=,]' '{print $2, $3, $4, $5}')
    local dx=$((x + w / 2 - AREA_X - AREA_W / 2)) dy=$((y + h / 2 - AREA_Y - AREA_H / 2))
    ((dx * dx <= 4 && dy * dy <= 4)) || rig_fail "box \"$1\" at $x,$y ${w}x$h, not in the middle"
    # Its title bar drags it.
    move_to $((x + 60)) $((y + 12))
    xdotool mousedown 1
    move_to $((x + 70)) $((y + 20))
    move_to $((x + 90)) $((y + 42))
    xdotool mouseup 1
    wait_for 10 geometry_is "$BOX" "$((x + 30)) $((y + 30)) $w $h" ||
        rig_fail "box \"$1\" dragged by 30,30 from $x,$y: at $(rig_geometry "$BOX")"
    x=$((x + 30)) y=$((y + 30))
    move_to $((x + w - 14)) $((y + 13))
    xdotool click 1
    wait_for 20 eval '! is_viewable "$BOX"' || rig_fail "the close box did not close \"$1\""
}
