#!/usr/bin/env bash
# An "mms" address names no transport: the player tries MMS over HTTP first, then
# MMS over TCP, and plays a station that answers on either, quickly.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
rig_station_up
rig_mmst_station_up
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
seconds_since() { echo "$(now) - $1" | bc; }

# listen_until_heard WHAT: Listen, and the tones within 3 s of the click.
listen_until_heard() {
    local t0
    t0=$(now)
    listen
    wait_for 10 heard_tones 0.3 || rig_fail "$1: the served tones were not heard"
    local took
    took=$(seconds_since "$t0")
    echo "  $1: tones heard ${took} s after Listen"
    (($(echo "$took < 3" | bc))) || rig_fail "$1: too slow"
}

echo "A station that answers MMS over HTTP only"
start_radio "mms://127.0.0.1:$STATION_PORT/radio"
listen_until_heard "HTTP"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"

echo "A station that answers MMS over TCP only"
start_radio "mms://127.0.0.1:$MMST_PORT/radio"
listen_until_heard "TCP"
wait_for 5 heard_tones 1.5 || rig_fail "TCP: the tones did not go on"
# The HTTP form was asked first, and turned away.
grep '^conn' "$RIG_DIR/mmst.log" | head -1 | grep -q '^conn other 474554' ||
    rig_fail "HTTP was not tried first: $(head -3 "$RIG_DIR/mmst.log")"
grep -q '^conn mms' "$RIG_DIR/mmst.log" || rig_fail "TCP was not tried"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
echo PASS
