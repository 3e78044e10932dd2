# The rig for the tests against real web stations (see web_stations_test.sh and
# its siblings): the program heard playing each address, or showing its reason.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$RIG/web.sh"

# web_rig_up [hls]: the desktop, the sound server, VLC's MMS station, Icecast over
# HTTP and TLS, nginx, and with "hls" the live HLS streams; the recording runs.
web_rig_up() {
    rig_desktop_up
    rig_sound_up
    rig_station_up
    rig_tls_up
    rig_icecast_up
    rig_web_up
    [ "${1:-}" != hls ] || rig_hls_up
    export RADIO_E2E_CA_FILE=$RIG_CA_FILE
    REC="$RIG_DIR/heard.raw"
    rig_record_start "$REC"
    ICE=$ICECAST_URL
    WEB=$WEB_URL
    TLS=$WEB_TLS_URL
    RESULTS="$RIG_DIR/results.txt"
}

titles_include() { grep -q "^\[player\] [0-9]* title=.*$1" "$RIG_DIR/app.log"; }
# shows_since MARK REASON: the player has shown REASON (retrying, or given up)
# since line MARK of its log.
shows_since() {
    tail -n +"$1" "$RIG_DIR/app.log" | grep -E "state=(Reconnecting|Error) " | grep -qF "$2"
}

# plays NAME ADDRESS [LIMIT]: heard within LIMIT seconds of Listen (default 8).
plays() {
    start_radio "$2"
    local from
    from=$(recorded_s)
    listen
    sound_back_within "${3:-8}" "$1" "$from" | tee -a "$RESULTS"
    ((PIPESTATUS[0] == 0)) || rig_fail "$1: not heard"
    wait_for 5 state_is Playing || rig_fail "$1: heard, but the player says $(last_state)"
}
done_with() {
    close_main
    rig_wait_exit 10 || rig_fail "the program did not end"
}
# reason_within_15s NAME ADDRESS REASON: starts the program at ADDRESS, Listens,
# and waits up to 15 s for REASON, noting how long it took. Sets REASON_MARK, the log
# line the Listen began at, for the checks that follow.
reason_within_15s() {
    start_radio "$2"
    local t0 took
    REASON_MARK=$(log_lines)
    t0=$(now)
    listen
    wait_for 15 shows_since "$REASON_MARK" "$3" ||
        rig_fail "$1: not '$3': $(tail -n +"$REASON_MARK" "$RIG_DIR/app.log" | grep state= | tail -3)"
    took=$(printf "%.2f" "$(seconds_since "$t0")")
    echo "  $1: \"$3\" after $took s" | tee -a "$RESULTS"
}
# fails NAME ADDRESS REASON: the reason shown within 15 s of Listen, and silence.
fails() {
    reason_within_15s "$@"
    ! has_state_since Playing "$REASON_MARK" || rig_fail "$1: played"
    heard_silence 1.0 || rig_fail "$1: something was heard"
    done_with
}

