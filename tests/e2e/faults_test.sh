#!/usr/bin/env bash
# A station that misbehaves: each fault shows a clear state in the player, the GUI
# thread never stalls (its ticks stay within 100 ms of each other), and the player
# recovers by itself while the user wants sound.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
rig_station_up
rig_fault_up proxy
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
SHOTS=${E2E_SHOTS:-$RIG_DIR/shots}
mkdir -p "$SHOTS"
MAX_GAP_MS=100

# check_gap MARK WHAT: the GUI thread kept ticking since line MARK of the log.
check_gap() {
    local longest own
    read -r longest own < <(gaps_since "$1")
    echo "  longest GUI pause during $2: ${longest} ms; not shared by the machine: ${own} ms"
    ((own <= MAX_GAP_MS)) || rig_fail "the GUI thread stalled ${own} ms during $2"
}

# Screenshots stop the X server, and with it the GUI thread: none is taken while
# a pause is being measured. A pause of the whole machine (a parallel build, a
# stalled virtual machine) is not the program's: a probe of its own tells them apart.
machine_ticks_up
start_radio "mms://127.0.0.1:$FAULT_PORT/radio"

echo "A slow station: buffering, shown with its progress"
rig_fault_mode slow
mark=$(log_lines)
listen
# Playing starts on the first data; a station slower than its sound then runs the
# player dry, and it shows buffering again while it gathers more.
wait_for 15 has_state_since Buffering "$mark" || rig_fail "no buffering state for a slow station"
rebuffering() { tail -n +"$1" "$RIG_DIR/app.log" | grep -o 'state=[A-Za-z]*' | tr '\n' ' ' |
    grep -q 'state=Playing state=Buffering' && state_is Buffering; }
wait_for 15 rebuffering "$mark" || rig_fail "a slow station did not show buffering again: $(states | tail -4 | tr '\n' ' ')"
check_gap "$mark" "a slow station"
shot "$SHOTS/buffering.png"
rig_fault_mode proxy
wait_for 15 heard_tones 1.0 || rig_fail "no sound once the station was fast again"
pause

echo "Garbage instead of a stream: said so, and tried again"
rig_fault_mode garbage
mark=$(log_lines)
before=$(rig_fault_connections)
listen
reason_since() { tail -n +"$1" "$RIG_DIR/app.log" | grep -q "state=Reconnecting.*$2"; }
wait_for 20 reason_since "$mark" "不是可播放的流" ||
    rig_fail "no reason shown for garbage: $(states | tail -3 | tr '\n' ' ')"
kill -0 "$APP_PID" || rig_fail "the program died"
shot "$SHOTS/garbage.png"
connections_at_least() { (($(rig_fault_connections) >= $1)); }
wait_for 10 connections_at_least $((before + 2)) ||
    rig_fail "garbage was not tried again"
check_gap "$mark" "garbage"
pause

echo "Accepts and never answers"
rig_fault_mode silent
mark=$(log_lines)
listen
wait_for 15 has_state_since Reconnecting "$mark" || rig_fail "the watchdog did not notice a silent station"
check_gap "$mark" "a silent station"
shot "$SHOTS/reconnecting.png"
rig_fault_mode proxy
t0=$(now)
wait_for 15 heard_tones 1.0 || rig_fail "no sound after the station began answering"
echo "  sound back $(seconds_since "$t0") s after the station began answering"

echo "Stops sending for 3 s with the connection open: waited out on it"
wait_for 10 heard_tones 1.5 || rig_fail "not playing before the stall"
mark=$(log_lines)
before=$(rig_fault_connections)
t0=$(now)
rig_fault_mode silent
wait_for 3 has_state_since Buffering "$mark" || rig_fail "buffering not shown as the sound stopped"
echo "  buffering shown $(seconds_since "$t0") s into the stall"
while ! within 3 "$(seconds_since "$t0")"; do sleep 0.05; done
rig_fault_mode proxy
resumed=$(recorded_s)
wait_for 15 heard_tones 1.0 || rig_fail "no sound after the stall ended"
sound_back_within 3 "the station sent again" "$resumed"
! has_state_since Reconnecting "$mark" || rig_fail "the connection was given up during a short stall"
(($(rig_fault_connections) == before)) || rig_fail "a new connection during a short stall"
check_gap "$mark" "a short stall"

echo "Stops sending with the connection open for good: reached again after the link's silence time"
wait_for 10 heard_tones 1.5 || rig_fail "not playing before the stall"
mark=$(log_lines)
t0=$(now)
rig_fault_mode silent
wait_for 20 has_state_since Reconnecting "$mark" || rig_fail "the watchdog did not notice the stall"
took=$(seconds_since "$t0")
echo "  stall given up after $took s"
within 9 "$took" || rig_fail "the connection was given up after $took s, before the link's silence time"
within "$took" 14 || rig_fail "the stall was noticed late"
# The player has long run dry: the first sound in the recording after the resume
# is when the station was heard again.
heard_silence 0.3 || rig_fail "still sounding well after the stall was noticed"
rig_fault_mode proxy
resumed=$(recorded_s)
wait_for 15 heard_tones 1.0 || rig_fail "no sound after the stall ended"
sound_back_within 3 "the station resumed" "$resumed"
check_gap "$mark" "a stall"

echo "Connection dropped: reconnects with backoff, no storm"
wait_for 10 heard_tones 1.5 || rig_fail "not playing before the drop"
mark=$(log_lines)
before=$(rig_fault_connections)
rig_fault_mode drop
wait_for 10 has_state_since Reconnecting "$mark" || rig_fail "no reconnecting state after a drop"
t0=$(now)
while ! within 8 "$(seconds_since "$t0")"; do sleep 0.1; done
attempts=$(($(rig_fault_connections) - before))
echo "  ${attempts} connections in 8 s of a dropping station"
# Attempts at 0, 1, 3 and 7 s: the first two on the form of the address that
# played, the later ones on each of its two forms (HTTP, then MMS over TCP), as
# a station that keeps failing may have moved to the other.
((attempts <= 8)) || rig_fail "a retry storm: ${attempts} connections in 8 s"
((attempts >= 3)) || rig_fail "gave up reconnecting: ${attempts} connections in 8 s"
check_gap "$mark" "a dropping station"
rig_fault_mode proxy
wait_for 20 heard_tones 1.0 || rig_fail "no sound after the station came back"

echo "Drop, then the station is back within a second"
mark=$(log_lines)
rig_fault_mode drop
wait_for 10 has_state_since Reconnecting "$mark" || rig_fail "no reconnecting state after a drop"
rig_fault_mode proxy
t0=$(now)
wait_for 10 heard_tones 0.5 || rig_fail "no sound after the short drop"
back=$(seconds_since "$t0")
echo "  sound back ${back} s after the station's return"
within "$back" 3 || rig_fail "sound came back ${back} s after the station's return"

echo "The stream ends: the station restarts"
wait_for 10 heard_tones 1.5 || rig_fail "not playing before the restart"
mark=$(log_lines)
rig_station_down
wait_for 10 has_state_since Reconnecting "$mark" || rig_fail "no reconnecting state when the stream ended"
rig_station_up "$STATION_PORT"
t0=$(now)
wait_for 10 heard_tones 0.5 || rig_fail "no sound after the station restarted"
back=$(seconds_since "$t0")
echo "  sound back ${back} s after the station's return"
within "$back" 3 || rig_fail "sound came back ${back} s after the station's return"
check_gap "$mark" "a station restart"

echo "Pause cancels reconnecting"
mark=$(log_lines)
rig_fault_mode drop
wait_for 10 has_state_since Reconnecting "$mark" || rig_fail "no reconnecting state"
pause
wait_for 5 state_is Idle || rig_fail "Pause did not end reconnecting: $(last_state)"
before=$(rig_fault_connections)
t0=$(now)
while ! within 3 "$(seconds_since "$t0")"; do sleep 0.1; done
(($(rig_fault_connections) == before)) || rig_fail "still connecting after Pause"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC"

echo PASS
