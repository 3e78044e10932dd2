#!/usr/bin/env bash
# Real stations behind a real link: the rig's relay between the player and the
# station, with a round trip, a paced rate and a stretch where nothing arrives.
# Live HLS rides through a 3 s stall without a dropout (its segments are fetched
# ahead), and through a longer one shows buffering and plays on; the MMS station waits a stall out on the same connection and goes on
# where it was; a live edge whose newest segment answers 404 for its first
# seconds, and an answer sent chunked, each play without a dropout.
set -u
source "$(dirname "$0")/lib.sh"
source "$RIG/web.sh"
source "$RIG/link.sh"
rig_desktop_up
rig_sound_up
rig_station_up
rig_web_up
rig_hls_ts_start
wait_for 30 rig_hls_listed "$RIG_DIR/web/root/hls/ts/live.m3u8" 4 ||
    rig_fail "the HLS stream did not start: $(tail -3 "$RIG_DIR/hls-ts.log")"

# dropouts_since FROM: the recording's dropouts after the point FROM (seconds).
dropouts_since() {
    rig_heard report "$REC" --from "$1" |
        python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["dropouts"], r["longest"])'
}
# heard_through NAME FROM SECONDS: SECONDS of sound heard after FROM, then no
# dropout in it.
heard_through() {
    local dropouts longest
    while ! within "$(echo "$2 + $3" | bc)" "$(recorded_s)"; do sleep 0.1; done
    read -r dropouts longest < <(dropouts_since "$2")
    echo "  $1: $dropouts dropouts (longest gap $longest s) in $3 s"
    ((dropouts == 0)) || rig_fail "$1: $dropouts dropouts, the longest $longest s"
}
# play_on NAME ADDRESS: heard within 8 s of Listen; FROM is the point of the first sound.
play_on() {
    REC="$RIG_DIR/heard-$1.raw"
    rig_record_start "$REC"
    start_radio "$2"
    MARK=$(log_lines)
    listen
    wait_for 20 heard_tones 1.0 || rig_fail "$1: not heard: $(states | tail -3)"
    FROM=$(recorded_s)
}
# The link's stalls have all ended (its stats are rewritten every second).
stalls_over() { rig_link_stat stalls_applied | grep -q '"end": [0-9]'; }
done_with() {
    close_main
    rig_wait_exit 10 || rig_fail "the program did not end"
}

echo "Live HLS behind a link (round trip 250 ms, 1 Mbit/s) that stalls for 3 s"
rig_link_start hls none 127.0.0.1 "$WEB_PORT" --rtt-ms 250 --rate-kbit 1000 --stall 10:3
play_on hls "http://127.0.0.1:$LINK_PORT/hls/ts/live.m3u8"
wait_for 30 stalls_over ||
    rig_fail "the link's stall was not applied: $(rig_link_stat stalls_applied)"
heard_through "HLS through the stall" "$FROM" 14
! has_state_since Reconnecting "$MARK" || rig_fail "HLS: reached again during the stall"
done_with
rig_link_stop hls

echo "Live HLS through a 12 s stall, longer than what was fetched ahead: buffering shown, then plays on"
rig_link_start hls-long none 127.0.0.1 "$WEB_PORT" --rtt-ms 250 --stall 8:12
play_on hls-long "http://127.0.0.1:$LINK_PORT/hls/ts/live.m3u8"
playing=$(log_lines)
wait_for 30 has_state_since Buffering "$playing" ||
    rig_fail "HLS: buffering not shown while the sound stopped: $(states | tail -3)"
! stalls_over || rig_fail "HLS: buffering shown only after the stall: $(rig_link_stat stalls_applied)"
wait_for 30 stalls_over || rig_fail "the link's stall was not applied: $(rig_link_stat stalls_applied)"
resumed=$(recorded_s)
wait_for 20 heard_tones 1.0 || rig_fail "HLS: no sound after the stall: $(states | tail -3)"
sound_back_within 8 "HLS after the long stall" "$resumed"
wait_for 5 state_is Playing || rig_fail "HLS: heard, but the player says $(last_state)"
! has_state_since Reconnecting "$MARK" || rig_fail "HLS: reached again during the stall"
done_with
rig_link_stop hls-long

echo "MMS behind a link (round trip 250 ms) that stalls for 3 s: waited out on the connection"
rig_link_start mms none 127.0.0.1 "$STATION_PORT" --rtt-ms 250 --stall 6:3
play_on mms "mms://127.0.0.1:$LINK_PORT/radio"
connections=$(rig_link_connections)
wait_for 30 stalls_over ||
    rig_fail "the link's stall was not applied: $(rig_link_stat stalls_applied)"
resumed=$(recorded_s)
wait_for 15 heard_tones 1.0 || rig_fail "MMS: no sound after the stall"
sound_back_within 3 "MMS after the stall" "$resumed"
! has_state_since Reconnecting "$MARK" || rig_fail "MMS: the connection was given up during the stall"
(($(rig_link_connections) == connections)) ||
    rig_fail "MMS: $(rig_link_connections) connections, $connections before the stall"
done_with
rig_link_stop mms

echo "A live edge whose newest segment answers 404 for its first 1.9 s"
EDGE_PORT=$(rig_free_port)
python3 -u "$RIG/hls_edge.py" "$EDGE_PORT" "$RIG_DIR/web/root/hls/ts" 1.9 >"$RIG_DIR/edge.log" 2>&1 &
RIG_PIDS+=($!)
wait_for 10 grep -q listening "$RIG_DIR/edge.log" || rig_fail "the edge did not start"
play_on edge "http://127.0.0.1:$EDGE_PORT/live.m3u8"
heard_through "HLS from the edge" "$FROM" 12
grep -q "^404 .*\.ts" "$RIG_DIR/edge.log" ||
    rig_fail "the edge never answered 404 (the test tried nothing): $(sort "$RIG_DIR/edge.log" | uniq -c | sort -rn | head -5)"
done_with

echo "An answer sent chunked"
rig_http_station_up mp3
play_on chunked "http://127.0.0.1:$HTTP_STATION_PORT/chunked"
heard_through "chunked MP3" "$FROM" 8
grep -q "chunked" "$RIG_DIR/http-station.log" || rig_fail "the station did not answer chunked"
done_with
echo PASS
