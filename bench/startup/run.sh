#!/usr/bin/env bash
# Start-up benchmark: process start to first paint, and peak RSS, of the radio and
# of a minimal Qt 6 window, alternately on one desktop (Xvfb + icewm with its tray),
# RUNS times each (default 15). Prints medians side by side and the ratios.
# Run by hand: bench/startup/run.sh   (PROJECT2=path/to/Project2 to pick a build)
set -u
source "$(dirname "$0")/build.sh"
source "$repo_root/tests/rig/desktop.sh"
bench_build
RUNS=${RUNS:-15}
SETTLE_MS=${SETTLE_MS:-1000}
rig_desktop_up

out="$RIG_DIR/startup.txt"
for ((i = 1; i <= RUNS; i++)); do
    for who in radio minimal label; do
        prog=$PROJECT2
        [ "$who" = minimal ] && prog=$BENCH_BUILD/minimal_window
        [ "$who" = label ] && prog=$BENCH_BUILD/label_window
        # The pointer off both windows, so the radio's docking stays out of it.
        xdotool mousemove 100 700
        line=$("$BENCH_BUILD/first_paint" 253 200 "$SETTLE_MS" "$prog" 2>/dev/null) ||
            { echo "run $i of $who failed" >&2; continue; }
        echo "$who $line" >>"$out"
    done
done

col() { awk -v w="$1" -v c="$2" '$1 == w {print $c}' "$out" | median; }
rt=$(col radio 2); mt=$(col minimal 2); lt=$(col label 2)
rr=$(col radio 3); mr=$(col minimal 3); lr=$(col label 3)
ra=$(col radio 4); ma=$(col minimal 4); la=$(col label 4)
awk -v n="$RUNS" -v rt="$rt" -v mt="$mt" -v lt="$lt" -v rr="$rr" -v mr="$mr" -v lr="$lr" \
    -v ra="$ra" -v ma="$ma" -v la="$la" 'BEGIN {
    printf "%-28s %9s %9s %7s   %s\n", "median of " n " runs each", "radio", "minimal", "ratio",
        "(window with a Chinese label, ratio to minimal)"
    printf "%-28s %9.1f %9.1f %7.2f   (%.1f, %.2f)\n", "start to first paint (ms)", rt, mt, rt / mt, lt, lt / mt
    printf "%-28s %9d %9d %7.2f   (%d, %.2f)\n", "peak RSS (KiB)", rr, mr, rr / mr, lr, lr / mr
    printf "%-28s %9d %9d %7.2f   (%d, %.2f)\n", "private RSS at the end (KiB)", ra, ma, ra / ma, la, la / ma
}'
