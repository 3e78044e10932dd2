#!/usr/bin/env bash
# Listen plays the station (the served tones are heard), Pause stops it (silence
# within a second), Listen again plays again, Listen while playing plays on, Pause
# before any Listen is no failure, and quitting while playing stops the sound.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
rig_station_up
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
SHOTS=${E2E_SHOTS:-$RIG_DIR/shots}
mkdir -p "$SHOTS"

# The address as built in: "mms", which the player tries over HTTP first.
start_radio "mms://127.0.0.1:$STATION_PORT/radio"
wait_for 10 state_is Idle || rig_fail "the player did not start idle: $(last_state)"
shot "$SHOTS/idle.png"
heard_silence 0.5 || rig_fail "sound before the first Listen"

echo "Pause before any Listen"
pause
wait_for 5 state_is Idle || rig_fail "Pause before Listen: $(last_state)"
[ -z "$(rig_window 澜翎收音机V1.0)" ] || rig_fail "Pause before Listen raised an error box"

echo "Listen"
mark=$(log_lines)
listen
wait_for 10 has_state_since Playing "$mark" || rig_fail "not playing: $(states | tr '\n' ' ')"
wait_for 10 heard_tones 1.5 || rig_fail "the served tones were not heard: $(heard_tones 1.5)"
shot "$SHOTS/playing.png"

echo "Pause"
t0=$(now)
pause
silent_within 1.0 "$t0" || rig_fail "still sounding a second after Pause"
wait_for 5 state_is Idle || rig_fail "not idle after Pause: $(last_state)"
shot "$SHOTS/paused.png"

echo "Listen again"
listen
wait_for 10 heard_tones 1.5 || rig_fail "no sound after the second Listen: $(heard_tones 1.5)"

echo "Listen while playing"
mark=$(log_lines)
listen
wait_for 10 has_state_since Playing "$mark" || rig_fail "Listen while playing did not reopen"
wait_for 10 heard_tones 1.5 || rig_fail "no sound after Listen while playing: $(heard_tones 1.5)"

echo "The player's own buttons: mute, stop, play"
t0=$(now)
player_mute
silent_within 2.0 "$t0" || rig_fail "still sounding 2 s after mute"
shot "$SHOTS/muted.png"
player_mute
wait_for 5 heard_tones 1.0 || rig_fail "no sound after unmuting: $(heard_tones 1.0)"
t0=$(now)
player_play
wait_for 3 state_is Stopped || rig_fail "the player's stop did not stop: $(last_state)"
silent_within 1.0 "$t0" || rig_fail "still sounding a second after the player's stop"
shot "$SHOTS/stopped.png"
player_play
wait_for 10 heard_tones 1.5 || rig_fail "the player's play did not play: $(heard_tones 1.5)"

echo "Quit while playing"
t0=$(now)
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC"
silent_within 1.0 "$t0" || rig_fail "still sounding a second after quitting"
gap=$(sed -n 's/.* end maxgap=\([0-9]*\).*/\1/p' "$RIG_DIR/app.log")
echo "longest GUI pause while the player worked: ${gap} ms"
grep "^\[player\]" "$RIG_DIR/app.log"
echo PASS
