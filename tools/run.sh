#!/usr/bin/env bash
# Installs what is missing, builds the radio alone and starts it, playing the test
# rig's local demo station: VLC serving test tones as MMS over HTTP on 127.0.0.1.
# The station's address is built into the program, so the demo plays a build of it
# (build-demo/) made against the demo station; build/ keeps the address given by
# STATION_URL (see src/player/CMakeLists.txt). When the radio ends, what this
# script started ends with it: the demo station, and a sound server if it had to
# start one.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started_at=$SECONDS
"$root/tools/install-packages.sh" || exit 1

RIG="$root/tests/rig"
source "$RIG/desktop.sh"
source "$RIG/station.sh"
own_sound_server=""
finish() {
    [ -z "$own_sound_server" ] || pulseaudio --kill 2>/dev/null
    rig_cleanup
}
trap finish EXIT
trap 'exit 130' INT TERM

echo "Starting the demo station ..."
RIG_SIGNAL_SECONDS=600 rig_station_up || exit 1
demo=${RADIO_DEMO_BUILD_DIR:-$root/build-demo}
log="$demo.log"
cmake -S "$root" -B "$demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_BUILD_TESTS=OFF \
    -DSTATION_URL="mms://127.0.0.1:$STATION_PORT/radio" >"$log" 2>&1 ||
    { tail -20 "$log"; exit 1; }
# Progress on one line; the whole output goes to the log.
cmake --build "$demo" --target Project2 -j"$(nproc)" 2>&1 | tee -a "$log" |
    awk '/^\[ *[0-9]+%\]/ { match($0, /[0-9]+%/); printf "\rBuilding the radio: %4s", substr($0, RSTART, RLENGTH); fflush() }'
build_rc=${PIPESTATUS[0]}
echo
((build_rc == 0)) || { grep -B2 -A10 -m3 'error' "$log" || tail -20 "$log"; exit 1; }

# A desktop session normally has its sound server; without one (a fresh machine,
# a root shell) start one so that Listen is heard on the default sound card.
if ! pactl info >/dev/null 2>&1; then
    if pulseaudio --start --exit-idle-time=-1 2>/dev/null; then
        own_sound_server=1
    else
        echo "No sound server could be started; the radio will say so at Listen." >&2
    fi
fi

"$demo/src/app/Project2" &
radio=$!
RIG_PIDS+=($radio)
# Up once its window is on the screen (the program itself says why when it cannot start).
for _ in $(seq 600); do
    kill -0 "$radio" 2>/dev/null || break
    if xdotool search --onlyvisible --pid "$radio" >/dev/null 2>&1; then
        echo "The radio is up after $((SECONDS - started_at)) s: press 收听 to listen. Stop it with" \
            "its tray menu (退出程序), its close box, or Ctrl+C here."
        break
    fi
    sleep 0.1
done
wait "$radio"
