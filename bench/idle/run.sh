#!/usr/bin/env bash
# Idle benchmark: CPU time and wake-ups per second of the radio sitting idle for
# DURATION seconds (default 60) with its window parked at the top edge and the
# pointer away, against the minimal Qt 6 window of bench/startup over the same
# span, one after the other on one desktop (Xvfb + icewm). The X server's CPU
# time in each span is shown too: the docking ticks ask it where the pointer is.
# A third column, "+2 timers", is the minimal window with two idle 50 ms timers:
# the floor that any Qt program with the radio's two timers pays here.
# Then the reveal latency: pointer onto the strip -> window at Top 0, ROUNDS
# times (default 40).
# Run by hand: bench/idle/run.sh   (PROJECT2=path/to/Project2 to pick a build)
set -u
source "$(dirname "$0")/../startup/build.sh"
source "$repo_root/tests/rig/desktop.sh"
bench_build
DURATION=${DURATION:-60}
ROUNDS=${ROUNDS:-40}
rig_desktop_up
XVFB_PID=${RIG_PIDS[0]}

# CPU nanoseconds and context switches (voluntary: the thread slept and was woken)
# summed over every thread of a process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END{print s + 0}'; }
wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
        awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/{s += $2} END{print s + 0}'
}
window_of() {
    local w
    for w in $(xdotool search --all --pid "$1" --onlyvisible 2>/dev/null); do
        case "$(rig_geometry "$w")" in *" 253 200") echo "$w"; return 0 ;; esac
    done
    return 1
}
top_is() { [ "$(rig_geometry "$1" | awk '{print $2}')" = "$2" ]; }

# measure NAME: prints "NAME cpu% wakeups/s xserver-cpu%" for the program in APP_PID.
measure() {
    local c0 w0 x0 t0 c1 w1 x1 t1
    sleep 3  # let start-up work settle
    c0=$(cpu_ns "$APP_PID"); w0=$(wakeups "$APP_PID"); x0=$(cpu_ns "$XVFB_PID"); t0=$(date +%s%N)
    sleep "$DURATION"
    c1=$(cpu_ns "$APP_PID"); w1=$(wakeups "$APP_PID"); x1=$(cpu_ns "$XVFB_PID"); t1=$(date +%s%N)
    awk -v n="$1" -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) \
        'BEGIN {printf "%s %.4f %.2f %.4f\n", n, 100 * c / t, w / (t / 1e9), 100 * x / t}'
}

xdotool mousemove 100 700
rig_start_app "$PROJECT2"
wait_for 30 window_of "$APP_PID" || rig_fail "the radio's window did not appear"
RADIO_WIN=$(window_of "$APP_PID")
xdotool windowmove "$RADIO_WIN" 616 10
wait_for 30 top_is "$RADIO_WIN" -197 || rig_fail "the radio did not park at the top"
radio=$(measure radio)
top_is "$RADIO_WIN" -197 || rig_fail "the radio left its parked place"
latencies=$("$BENCH_BUILD/reveal_latency" "$RADIO_WIN" 700 -197 "$ROUNDS") ||
    rig_fail "reveal latency run failed"
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null

rig_start_app "$BENCH_BUILD/minimal_window"
wait_for 30 window_of "$APP_PID" || rig_fail "the minimal window did not appear"
minimal=$(measure minimal)
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null

rig_start_app "$BENCH_BUILD/timers_window"
wait_for 30 window_of "$APP_PID" || rig_fail "the timers window did not appear"
timers=$(measure timers)
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null

echo "$radio" "$minimal" "$timers" | awk -v d="$DURATION" '{
    printf "%-28s %9s %9s %9s %9s %9s\n", "idle, " d " s", "radio", "minimal", "ratio",
        "radio-min", "+2 timers"
    printf "%-28s %9.3f %9.3f %9s %9.3f %9.3f\n", "CPU, % of one core", $2, $6,
        ($6 > 0 ? sprintf("%.1f", $2 / $6) : "-"), $2 - $6, $10
    printf "%-28s %9.1f %9.1f %9s %9.1f %9.1f\n", "wake-ups per second", $3, $7,
        ($7 > 0 ? sprintf("%.1f", $3 / $7) : "-"), $3 - $7, $11
    printf "%-28s %9.3f %9.3f %9s %9.3f %9.3f\n", "X server CPU, % of one core", $4, $8,
        ($8 > 0 ? sprintf("%.1f", $4 / $8) : "-"), $4 - $8, $12
}'
echo "$latencies" | sort -g | awk '{a[NR] = $1} END {
    printf "reveal latency over %d rounds (ms): median %.1f, min %.1f, 90th %.1f, max %.1f\n",
        NR, (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2), a[1],
        a[int(NR * 0.9 + 0.5)], a[NR]
}'
