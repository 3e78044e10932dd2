#!/usr/bin/env bash
# Every form a station may answer on: MMS over HTTP with a new header at every loop
# of its programme (followed on the same connection, nothing skipped), and plain
# HTTP audio (MP3, AAC, Ogg) with its ICY titles shown.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
# A short programme, looped: the station sends a new header every 8 s.
RIG_SIGNAL_SECONDS=8 rig_station_up
rig_fault_up proxy
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
SHOTS=${E2E_SHOTS:-$RIG_DIR/shots}
mkdir -p "$SHOTS"
# titles_at_least N: the player has shown N different stream titles of the station.
titles_at_least() {
    (($(sed -n 's/^\[player\] [0-9]* title=\(Rig Song [0-9]*\)$/\1/p' "$RIG_DIR/app.log" |
        sort -u | wc -l) >= $1))
}
recorded_s() { echo "$(stat -c %s "$REC") / 192000" | bc -l; }

echo "A new header at every loop: followed without reconnecting or losing sound"
start_radio "mms://127.0.0.1:$FAULT_PORT/radio"
listen
wait_for 10 heard_tones 0.5 || rig_fail "not playing"
from=$(recorded_s)
connections=$(rig_fault_connections)
# Two loops of the programme, and a little more.
until (($(echo "$(recorded_s) - $from > 18" | bc))); do sleep 0.2; done
(($(rig_fault_connections) == connections)) ||
    rig_fail "the station was connected again at a new header: $(rig_fault_connections) connections"
report=$(rig_heard report "$REC" --from "$from")
echo "  across two new headers: $report"
rig_heard tones "$REC" --from "$from" || rig_fail "tones lost or out of order across a new header"
python3 -c 'import json,sys; r = json.loads(sys.argv[1]); sys.exit(0 if r["longest"] <= 0.1 else 1)' \
    "$report" || rig_fail "more than 100 ms of silence at a new header: $report"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"

for format in mp3 aac ogg; do
    echo "Plain HTTP audio: $format"
    rig_http_station_up "$format"
    start_radio "http://127.0.0.1:$HTTP_STATION_PORT/radio"
    mark=$(log_lines)
    listen
    wait_for 10 heard_tones 1.0 || rig_fail "$format: the served tones were not heard"
    state_is Playing || rig_fail "$format: not playing: $(last_state)"
    if [ "$format" = mp3 ]; then
        # The stream's title as the station sends it, changing while it plays.
        wait_for 15 titles_at_least 2 ||
            rig_fail "the stream's titles were not shown: $(grep title= "$RIG_DIR/app.log")"
        grep title= "$RIG_DIR/app.log"
        shot "$SHOTS/plain-http-title.png"
    fi
    (($(grep -c '^conn' "$RIG_DIR/http-station.log") == 1)) || rig_fail "$format: reconnected"
    close_main
    rig_wait_exit 10 || rig_fail "the program did not end"
    kill "$HTTP_STATION_PID"
done
echo PASS
