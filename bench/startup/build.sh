#!/usr/bin/env bash
# Builds the bench's own programs (the minimal Qt window and the probes) into
# $BENCH_BUILD (default build-bench/ in the checkout). Sourced by the run scripts.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
repo_root=$(cd "$bench_root/.." && pwd)
BENCH_BUILD=${BENCH_BUILD:-$repo_root/build-bench}
PROJECT2=${PROJECT2:-$repo_root/build/src/app/Project2}

bench_build() {
    local p missing=()
    for p in libxcb-damage0-dev g++ qt6-base-dev xvfb icewm xdotool x11-utils; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}" >&2
        apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    [ -x "$PROJECT2" ] || { echo "no radio at $PROJECT2: build it first (tools/setup.sh) or set PROJECT2" >&2; exit 1; }
    mkdir -p "$BENCH_BUILD"
    g++ -O2 -fPIC -o "$BENCH_BUILD/minimal_window" "$bench_root/startup/minimal_window.cpp" \
        $(pkg-config --cflags --libs Qt6Widgets) || exit 1
    g++ -O2 -fPIC -o "$BENCH_BUILD/label_window" "$bench_root/startup/label_window.cpp" \
        $(pkg-config --cflags --libs Qt6Widgets) || exit 1
    g++ -O2 -fPIC -o "$BENCH_BUILD/timers_window" "$bench_root/idle/timers_window.cpp" \
        $(pkg-config --cflags --libs Qt6Widgets) || exit 1
    gcc -O2 -Wall -o "$BENCH_BUILD/first_paint" "$bench_root/startup/first_paint.c" \
        $(pkg-config --cflags --libs xcb xcb-damage) || exit 1
    gcc -O2 -Wall -o "$BENCH_BUILD/reveal_latency" "$bench_root/idle/reveal_latency.c" \
        $(pkg-config --cflags --libs xcb) || exit 1
}

# median of the numbers on stdin
median() { sort -g | awk '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
