#!/usr/bin/env bash
# Installs what is missing, builds the radio and starts it, playing the test rig's
# local demo station: VLC serving test tones as MMS over HTTP on 127.0.0.1. The
# station's address is built into the program, so the demo plays a second build of
# it (build-demo/) made against the demo station; build/ keeps the address given by
# STATION_URL (see src/player/CMakeLists.txt). The station stops with the radio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"

set +e
RIG="$root/tests/rig"
source "$RIG/desktop.sh"
source "$RIG/station.sh"
RIG_SIGNAL_SECONDS=600 rig_station_up
demo=${RADIO_DEMO_BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$demo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_BUILD_TESTS=OFF \
    -DSTATION_URL="mms://127.0.0.1:$STATION_PORT/radio" >/dev/null &&
    cmake --build "$demo" --target Project2 -j"$(nproc)" || exit 1
# A desktop session normally has its sound server; without one (a fresh machine,
# a root shell) start one so that Listen is heard on the default sound card.
if ! pactl info >/dev/null 2>&1; then
    pulseaudio --start --exit-idle-time=-1 2>/dev/null ||
        echo "run.sh: no sound server could be started; the radio will say so at Listen" >&2
fi
"$demo/src/app/Project2"
