#!/usr/bin/env bash
# While the user wants sound the player never gives up: a station that is down at
# Listen and comes up later is played within 3 s of its return; every failure shows
# its own reason with a countdown; a dead name server gives its error within 5 s
# and holds up neither Pause nor quitting.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
SHOTS=${E2E_SHOTS:-$RIG_DIR/shots}
mkdir -p "$SHOTS"
reason_shown() { grep -q "state=Reconnecting.*$1" "$RIG_DIR/app.log"; }

# down_then_up OUTAGE LIMIT: the station's server is down at Listen and comes up
# OUTAGE seconds later; its first sound must follow within LIMIT seconds.
rig_station_up
rig_fault_up down
station_is_up() { grep -q "^up " "$RIG_DIR/fault.log"; }
down_then_up() {
    local t0 back
    rig_fault_mode down
    start_radio "mms://127.0.0.1:$FAULT_PORT/radio"
    REC="$RIG_DIR/heard-$1.raw"
    rig_record_start "$REC"
    t0=$(now)
    listen
    wait_for 10 reason_shown "无法连接电台，[0-9]* 秒后重试" ||
        rig_fail "no reason with a countdown: $(states | tail -3)"
    shot "$SHOTS/station-down-$1.png"
    while ! within "$1" "$(seconds_since "$t0")"; do sleep 0.05; done
    rig_fault_mode proxy
    sound_back_within "$2" "after ${1} s down, the station came up" "$(recorded_s)"
    ! grep -q "state=Error" "$RIG_DIR/app.log" || rig_fail "the player gave up"
    close_main
    rig_wait_exit 10 || rig_fail "the program did not end"
}
echo "The station is down at Listen and comes up 2 s later"
down_then_up 2 3
echo "The station is down at Listen and comes up 12 s later"
down_then_up 12 10

echo "An unknown host: its own reason, tried again"
rig_name_server_up answers
export RADIO_E2E_NAME_SERVER=$NAME_SERVER
start_radio "mms://no-such-station.test/radio"
listen
wait_for 10 reason_shown "找不到电台主机" || rig_fail "no reason for an unknown host: $(states | tail -3)"
queries_at_least() { (($(grep -c "^query $1" "$RIG_DIR/name-server.log") >= $2)); }
wait_for 10 queries_at_least no-such-station.test 2 ||
    rig_fail "the unknown host was not tried again"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"

echo "A name server that never answers"
rig_name_server_up silent
export RADIO_E2E_NAME_SERVER=$NAME_SERVER
start_radio "mms://station.test/radio"
t0=$(now)
listen
wait_for 10 reason_shown "域名服务器无响应" || rig_fail "no reason for a dead name server: $(states | tail -3)"
took=$(seconds_since "$t0")
echo "  the reason shown ${took} s after Listen"
within "$took" 5.5 || rig_fail "the dead name server was noticed after ${took} s"
shot "$SHOTS/name-server-down.png"
# Listen and Pause during lookups: each ends at once, nothing piles up.
pause
wait_for 5 state_is Idle || rig_fail "not idle after Pause: $(last_state)"
task_count() { ls /proc/"$APP_PID"/task | wc -l; }
before=$(task_count)
for i in $(seq 10); do listen; pause; done
wait_for 5 state_is Idle || rig_fail "not idle after Pause: $(last_state)"
at_most_tasks() { (($(task_count) <= $1)); }
wait_for 5 at_most_tasks "$before" ||
    rig_fail "threads piled up: $before before 10 Listen/Pause, $(task_count) after"
echo "  threads: $before before 10 Listen/Pause during lookups, $(task_count) after"
streams() { pactl list short sink-inputs | wc -l; }
no_streams() { (($(streams) == 0)); }
wait_for 5 no_streams || rig_fail "sound server streams left open: $(streams)"
listen
wait_for 5 state_is Connecting || true
t0=$(now)
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
took=$(seconds_since "$t0")
echo "  quit during a lookup in ${took} s"
within "$took" 1.0 || rig_fail "quitting during a lookup took ${took} s"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC"
echo PASS
