# A sound server for tests: PulseAudio with one null sink, reachable only through
# its own socket. Source tests/rig/desktop.sh first (it provides RIG_DIR, RIG_PIDS
# and the clean-up), then call rig_sound_up; clients find it through PULSE_SERVER.
#
#   rig_record_start FILE   records the sink's monitor (raw s16le, 2 ch, 48 kHz) in
#                           blocks of RIG_RECORD_LATENCY_MS (default 20 ms)
#   rig_record_stop         stops that recording
#   rig_sound_down          stops the sound server (as a desktop's audio service
#                           restart or crash would); rig_sound_up brings it back on
#                           the same socket

RIG_SOUND_RATE=48000

rig_sound_up() {
    local dir="$RIG_DIR/pulse"
    mkdir -p "$dir"
    chmod 700 "$dir"
    # As root PulseAudio runs per-user (not --system) when told where to live.
    HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target=stderr --log-level=warn \
        -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        -L "module-null-sink sink_name=rig rate=$RIG_SOUND_RATE" \
        -L "module-always-sink" >>"$RIG_DIR/pulse.log" 2>&1 &
    RIG_SOUND_PID=$!
    RIG_PIDS+=($RIG_SOUND_PID)
    export PULSE_SERVER="unix:$dir/native"
    wait_for 30 pactl info || rig_fail "PulseAudio did not start: $(cat "$RIG_DIR/pulse.log")"
    pactl set-default-sink rig
    rig_log "sound server $PULSE_SERVER"
}

rig_sound_down() {
    kill "${1:--TERM}" "$RIG_SOUND_PID" 2>/dev/null
    wait "$RIG_SOUND_PID" 2>/dev/null
    ! pactl info >/dev/null 2>&1 || rig_fail "the sound server did not stop"
    rig_log "sound server stopped"
}

rig_record_start() {
    parec -d rig.monitor --format=s16le --channels=2 --rate=$RIG_SOUND_RATE \
        --latency-msec="${RIG_RECORD_LATENCY_MS:-20}" --raw "$1" &
    RIG_RECORD_PID=$!
    RIG_PIDS+=($RIG_RECORD_PID)
    # The file exists before sound flows into it: wait for the first 50 ms, so that
    # its length counts the time since now.
    wait_for 10 rig_recorded_ms_at_least "$1" 50 || rig_fail "recording did not start"
}

rig_recorded_ms_at_least() {
    local bytes
    bytes=$(stat -c %s "$1" 2>/dev/null) || return 1
    ((bytes >= $2 * RIG_SOUND_RATE * 4 / 1000))
}

rig_record_stop() {
    kill "$RIG_RECORD_PID" 2>/dev/null
    wait "$RIG_RECORD_PID" 2>/dev/null
    true
}

# rig_heard FILE [ARGS...]: analyses a recording (see heard.py).
rig_heard() {
    /usr/bin/python3 "$RIG/heard.py" "$@"
}
