#!/usr/bin/env bash
# The sound server is a peer that comes and goes: while the user wants sound the
# player says when there is none (in sound words, not station words), keeps the
# station, and plays again by itself within 2 s of the server's return.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
rig_station_up
SHOTS=${E2E_SHOTS:-$RIG_DIR/shots}
mkdir -p "$SHOTS"
# Connections the station has had, through a proxy that counts them.
rig_fault_up proxy
start_radio "mms://127.0.0.1:$FAULT_PORT/radio"

# back_within SECONDS WHAT: the server was started at $UP; a recording of it hears
# the tones, and their first sound is within SECONDS of that start.
back_within() {
    local started
    REC="$RIG_DIR/heard-$2.raw"
    started=$(now)
    rig_record_start "$REC"
    sound_back_within "$1" "$2: the server came back" 0 "$(echo "$started - $UP" | bc)"
}

for signal in TERM KILL; do
    echo "The server goes away while playing (SIG$signal), and comes back"
    REC="$RIG_DIR/heard-before-$signal.raw"
    rig_record_start "$REC"
    mark=$(log_lines)
    state_is Playing || listen
    wait_for 10 heard_tones 1.0 || rig_fail "not playing before the server went away"
    connections=$(rig_fault_connections)
    rig_sound_down "-$signal"
    wait_for 5 state_is NoSoundServer ||
        rig_fail "no word of the missing sound server: $(states | tail -3 | tr '\n' ' ')"
    shot "$SHOTS/no-sound-server.png"
    grep 'state=NoSoundServer' "$RIG_DIR/app.log" | tail -1
    # It stays so, and does not blame or reconnect the station meanwhile.
    sleep_until=$(echo "$(now) + 3" | bc)
    while within "$(now)" "$sleep_until"; do sleep 0.1; done
    state_is NoSoundServer || rig_fail "the state did not stay: $(states | tail -3 | tr '\n' ' ')"
    ! has_state_since Reconnecting "$mark" || rig_fail "the station was blamed for the server"
    UP=$(now)
    rig_sound_up
    back_within 2.0 "$signal"
    state_is Playing || rig_fail "not playing after the server came back: $(last_state)"
    (($(rig_fault_connections) == connections)) ||
        rig_fail "the station was connected again: $connections, then $(rig_fault_connections)"
done

echo "No sound server at Listen: it plays as soon as one appears"
pause
wait_for 5 state_is Idle || rig_fail "not idle after Pause"
rig_sound_down
mark=$(log_lines)
listen
wait_for 10 state_is NoSoundServer || rig_fail "no clear state without a server: $(last_state)"
UP=$(now)
rig_sound_up
back_within 2.0 "late server"

close_main
rig_wait_exit 10 || rig_fail "the program did not end"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC"
echo PASS
