# A real desktop for tests: Xvfb with the icewm window manager (taskbar and
# system tray), or another desktop's window manager or Wayland compositor. Source
# this file, then call rig_desktop_up; everything started is stopped by PID when
# the calling shell exits.
#
#   RIG_SCREEN=WxH   screen size (default 1280x800)
#   RIG_WM=icewm|openbox|xfwm4|kwin_x11   on Xvfb
#   RIG_WM=mutter|kwin_wayland            headless Wayland compositors; the program
#                                         runs on their XWayland (DISPLAY is set)
#   RIG_ICEWM_PREFS  extra lines for icewm's preferences

RIG_PIDS=()
RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/radio-rig.XXXXXX")

rig_cleanup() {
    local pid
    for ((i = ${#RIG_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${RIG_PIDS[i]}
        kill "$pid" 2>/dev/null
    done
    for pid in "${RIG_PIDS[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$RIG_DIR"
}
trap rig_cleanup EXIT

rig_log() { echo "[rig] $*" >&2; }
# A sanitizer's report in the program's log is shown with the failure it caused.
rig_fail() {
    echo "FAIL: $*" >&2
    [ -f "$RIG_DIR/app.log" ] &&
        grep -A40 -E 'ERROR: (Address|Leak|Thread)Sanitizer|runtime error:' "$RIG_DIR/app.log" >&2
    exit 1
}

# wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
wait_for() {
    local deadline=$((SECONDS + $1)); shift
    while ! "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

rig_desktop_up() {
    local screen=${RIG_SCREEN:-1280x800}
    case "${RIG_WM:-icewm}" in
        mutter | kwin_wayland)
            rig_wayland_up "$screen"
            return
            ;;
    esac
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 "${screen}x24" -nolisten tcp -noreset \
        >"$RIG_DIR/xvfb.log" 2>&1 &
    RIG_PIDS+=($!)
    local n=""
    read -r -t 30 -u "$fd" n || rig_fail "Xvfb did not start: $(cat "$RIG_DIR/xvfb.log")"
    exec {fd}<&-
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    wait_for 30 xdpyinfo || rig_fail "display $DISPLAY not answering"
    case "${RIG_WM:-icewm}" in
        icewm)
            mkdir -p "$RIG_DIR/icewm"
            printf 'TaskBarShowTray=1\nTaskBarShowClock=0\nTaskBarShowAPMStatus=0\nShowTaskBar=1\n' \
                >"$RIG_DIR/icewm/preferences"
            [ -z "${RIG_ICEWM_PREFS:-}" ] || printf '%s\n' "$RIG_ICEWM_PREFS" >>"$RIG_DIR/icewm/preferences"
            ICEWM_PRIVCFG="$RIG_DIR/icewm" icewm >"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 30 rig_tray_ready || rig_fail "icewm's tray did not come up"
            ;;
        openbox)
            openbox --sm-disable >"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 30 rig_wm_ready || rig_fail "openbox did not come up"
            ;;
        xfwm4 | kwin_x11)
            rig_start_wm "$RIG_WM"
            ;;
    esac
    rig_log "desktop $DISPLAY ($screen, ${RIG_WM:-icewm})"
}

# Xfce's and KDE's window managers on Xvfb; both want a session bus.
rig_start_wm() {
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || rig_bus_up
    case $1 in
        xfwm4)
            xfwm4 --compositor=off --sm-client-disable >>"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 60 rig_wm_named Xfwm4 || rig_fail "xfwm4 did not come up: $(tail -5 "$RIG_DIR/wm.log")"
            ;;
        kwin_x11)
            # No compositing on a software-only X server, and KDE's own settings
            # and caches under the rig's directory.
            KWIN_COMPOSE=N XDG_CONFIG_HOME="$RIG_DIR/config" XDG_CACHE_HOME="$RIG_DIR/cache" \
                kwin_x11 >>"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 60 rig_wm_named KWin || rig_fail "kwin_x11 did not come up: $(tail -5 "$RIG_DIR/wm.log")"
            ;;
    esac
}

rig_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
# The running window manager names itself on its check window.
rig_wm_named() {
    local check
    check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/{print $NF}')
    [ -n "$check" ] && xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q "\"$1\""
}

# GNOME's or KDE's compositor, headless, with XWayland. The compositor starts
# XWayland itself; its display and X authority file are read back, and the
# program under test is an X client of it, as it is in such a session.
rig_wayland_up() {
    local screen=$1
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || rig_bus_up
    export XDG_RUNTIME_DIR="$RIG_DIR/runtime"
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    case $RIG_WM in
        mutter)
            mutter --headless --wayland --virtual-monitor "$screen" >"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 60 grep -q 'Using public X11 display' "$RIG_DIR/wm.log" ||
                rig_fail "mutter did not start XWayland: $(tail -5 "$RIG_DIR/wm.log")"
            DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$RIG_DIR/wm.log" | head -1)
            XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
            ;;
        kwin_wayland)
            # The installed program carries a file capability that a container
            # without it may not execute; a copy without it runs the same. KWin
            # starts the helper below once XWayland is up, with its DISPLAY.
            mkdir -p "$RIG_DIR/bin"
            cp "$(command -v kwin_wayland)" "$RIG_DIR/bin/kwin_wayland"
            XDG_CONFIG_HOME="$RIG_DIR/config" XDG_CACHE_HOME="$RIG_DIR/cache" \
                "$RIG_DIR/bin/kwin_wayland" --virtual --xwayland --width "${screen%x*}" \
                --height "${screen#*x}" --socket wayland-rig \
                "sh -c 'env > $RIG_DIR/session.env.part && mv $RIG_DIR/session.env.part $RIG_DIR/session.env && exec sleep 100000'" \
                >"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 60 test -s "$RIG_DIR/session.env" ||
                rig_fail "kwin_wayland did not start XWayland: $(tail -5 "$RIG_DIR/wm.log")"
            DISPLAY=$(sed -n 's/^DISPLAY=//p' "$RIG_DIR/session.env")
            XAUTHORITY=$(sed -n 's/^XAUTHORITY=//p' "$RIG_DIR/session.env")
            ;;
    esac
    export DISPLAY XAUTHORITY
    # The program is an X client here, as it chooses to be in a Wayland session.
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    wait_for 60 xdpyinfo || rig_fail "XWayland $DISPLAY not answering"
    wait_for 60 rig_wm_ready || rig_fail "$RIG_WM does not manage X windows"
    rig_log "desktop $DISPLAY ($screen, $RIG_WM with XWayland)"
}

# The XEmbed tray announces itself by owning the _NET_SYSTEM_TRAY_S0 selection.
rig_tray_ready() {
    rig_wm_ready && xdotool search --classname icewm >/dev/null 2>&1 &&
        python3 - <<'PY'
import ctypes, os, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(os.environ["DISPLAY"].encode())
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
a = x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)
sys.exit(0 if x.XGetSelectionOwner(d, a) else 1)
PY
}

# Starts the program (path in $1) in the background; its PID lands in APP_PID.
rig_start_app() {
    "$@" >"$RIG_DIR/app.log" 2>&1 &
    APP_PID=$!
    RIG_PIDS+=($APP_PID)
}

# The X window id of the program's window with the given title.
rig_window() {
    local id
    id=$(rig_windows_titled "$1" | head -1)
    [ -n "$id" ] && echo "$id"
}

# Every visible window of the program whose title is exactly $1 (xdotool's own
# pattern match is unreliable with Chinese titles).
rig_windows_titled() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$APP_PID" --name . 2>/dev/null | sort -u); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"
    done
}

# The program's main window: its viewable 253 x 200 window titled 澜翎收音机.
rig_main_window() {
    local w
    for w in $(rig_windows_titled 澜翎收音机); do
        set -- $(rig_geometry "$w")
        [ "$3" = 253 ] && [ "$4" = 200 ] && xwininfo -id "$w" | grep -q IsViewable &&
            echo "$w" && return 0
    done
    return 1
}

# Outer geometry "X Y W H" of a window, as the X server has it.
rig_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
        /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

# wait_exit SECONDS: waits for the program to end and sets APP_RC.
rig_wait_exit() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$APP_PID" 2>/dev/null; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
    wait "$APP_PID"
    APP_RC=$?
}

# Stops the window manager (and with icewm its tray) and starts it again, as a
# panel that crashes and is restarted would; waits until it is back.
rig_restart_wm() {
    local i pid comm
    for ((i = 0; i < ${#RIG_PIDS[@]}; i++)); do
        pid=${RIG_PIDS[i]}
        comm=$(cat "/proc/$pid/comm" 2>/dev/null)
        [ "$comm" = icewm ] || [ "$comm" = openbox ] || continue
        kill "$pid"
        wait "$pid" 2>/dev/null  # our child: this returns once it has ended
        unset 'RIG_PIDS[i]'
        RIG_PIDS=("${RIG_PIDS[@]}")
        break
    done
    case "${RIG_WM:-icewm}" in
        icewm)
            wait_for 10 eval '! rig_tray_ready'
            ICEWM_PRIVCFG="$RIG_DIR/icewm" icewm >>"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 30 rig_tray_ready || rig_fail "icewm's tray did not come back"
            ;;
        openbox)
            openbox --sm-disable >>"$RIG_DIR/wm.log" 2>&1 &
            RIG_PIDS+=($!)
            wait_for 30 rig_wm_ready || rig_fail "openbox did not come back"
            ;;
    esac
    rig_log "window manager restarted"
}

geometry_is() { [ "$(rig_geometry "$1")" = "$2" ]; }
net_wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
has_state() { net_wm_state "$1" | grep -q "_NET_WM_STATE_$2"; }

# The program's main window. start_radio CMD...: starts the program and waits until
# its main window is mapped; its id lands in MAIN.
MAIN_TITLE=${MAIN_TITLE:-澜翎收音机}
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
start_radio() {
    rig_start_app "$@"
    wait_for 30 rig_window "$MAIN_TITLE" || rig_fail "the main window did not appear"
    MAIN=$(rig_window "$MAIN_TITLE")
    wait_for 30 is_viewable "$MAIN" || rig_fail "the main window was not mapped"
}

# A private session bus for what is started after it (the media keys' and panels'
# interface, the tray's status notifier); its address is exported.
rig_bus_up() {
    dbus-daemon --session --nofork --nopidfile --print-address=1 >"$RIG_DIR/bus.address" \
        2>"$RIG_DIR/bus.log" &
    RIG_PIDS+=($!)
    wait_for 10 test -s "$RIG_DIR/bus.address" || rig_fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$RIG_DIR/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    rig_log "session bus $DBUS_SESSION_BUS_ADDRESS"
}

# Whether a StatusNotifierItem tray (KDE's, Xfce's panel) is on the session bus.
rig_sni_watcher_up() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher | grep -q true
}
