# A local radio station for tests: VLC serving a test signal as MMS over HTTP on
# 127.0.0.1. Source tests/rig/desktop.sh first. The signal is a repeating run of
# distinct tones (see tones.py), so what is heard can be matched with what was
# served.
#
#   rig_station_up [PORT]  starts VLC; sets STATION_PORT and STATION_URL (mmsh://...)
#   rig_station_down       stops it (the port stays known, for a restart)

RIG_STATION_USER=radiorig
RIG_STATION_TITLE="Lanling Rig Test Tones"

rig_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Debian's VLC refuses to run as root: it runs as an unprivileged user of its own.
# Tests running beside each other may want it at once: one creates it, under a lock.
rig_station_user() {
    id -u "$RIG_STATION_USER" >/dev/null 2>&1 && return
    (
        flock 9
        id -u "$RIG_STATION_USER" >/dev/null 2>&1 ||
            useradd --system --no-create-home --shell /usr/sbin/nologin "$RIG_STATION_USER"
    ) 9>/tmp/radio-rig-station-user.lock 2>/dev/null
    id -u "$RIG_STATION_USER" >/dev/null 2>&1 || rig_fail "cannot create $RIG_STATION_USER"
}

rig_station_signal() {
    local dir="$RIG_DIR/station"
    if [ ! -f "$dir/signal.wma" ]; then
        mkdir -p "$dir"
        /usr/bin/python3 "$RIG/tones.py" wav "$dir/signal.wav" "${RIG_SIGNAL_SECONDS:-120}"
        ffmpeg -loglevel error -y -i "$dir/signal.wav" -c:a wmav2 -b:a 128k \
            -metadata title="Rig Test Tones" -f asf "$dir/signal.wma" ||
            rig_fail "cannot encode the test signal"
        chmod 755 "$RIG_DIR" "$dir"
        chmod 644 "$dir/signal.wma"
    fi
    echo "$dir/signal.wma"
}

rig_station_up() {
    local file as=()
    file=$(rig_station_signal) || exit 1
    STATION_PORT=${1:-${STATION_PORT:-$(rig_free_port)}}
    mkdir -p "$RIG_DIR/vlc-home"
    if ((EUID == 0)); then
        rig_station_user
        chown "$RIG_STATION_USER" "$RIG_DIR/vlc-home"
        as=(setpriv --reuid="$RIG_STATION_USER" --regid="$RIG_STATION_USER" --clear-groups)
    fi
    # --sout-keep: at each loop VLC sends a new header on the open connections, as
    # the old servers did at a programme change, instead of closing them.
    "${as[@]}" env HOME="$RIG_DIR/vlc-home" cvlc --quiet --no-video --loop --sout-keep "$file" \
        --sout-asf-title "$RIG_STATION_TITLE" \
        --sout "#std{access=mmsh,mux=asfh,dst=127.0.0.1:$STATION_PORT/radio}" \
        >"$RIG_DIR/vlc.log" 2>&1 &
    STATION_PID=$!
    RIG_PIDS+=($STATION_PID)
    STATION_URL="mmsh://127.0.0.1:$STATION_PORT/radio"
    wait_for 30 rig_station_answers || rig_fail "the station did not come up: $(cat "$RIG_DIR/vlc.log")"
    rig_log "station $STATION_URL"
}

rig_station_answers() {
    timeout 5 ffprobe -v quiet "$STATION_URL"
}

rig_station_down() {
    kill "$STATION_PID" 2>/dev/null
    wait "$STATION_PID" 2>/dev/null
    # The port is free again once VLC has gone.
    wait_for 10 bash -c "! kill -0 $STATION_PID 2>/dev/null"
    true
}

# A misbehaving station in front of the real one (see fault_server.py).
#   rig_fault_up [MODE]   sets FAULT_PORT; rig_fault_mode MODE switches it
rig_fault_up() {
    FAULT_PORT=$(rig_free_port)
    FAULT_MODE_FILE="$RIG_DIR/fault.mode"
    echo "${1:-proxy}" >"$FAULT_MODE_FILE"
    python3 -u "$RIG/fault_server.py" "$FAULT_PORT" "${STATION_PORT:-1}" "$FAULT_MODE_FILE" \
        >"$RIG_DIR/fault.log" 2>&1 &
    RIG_PIDS+=($!)
    wait_for 10 grep -q listening "$RIG_DIR/fault.log" || rig_fail "the fault server did not start"
}

rig_fault_mode() {
    echo "$1" >"$FAULT_MODE_FILE.new" && mv "$FAULT_MODE_FILE.new" "$FAULT_MODE_FILE"
    sleep 0.1  # the server reads the mode every 20 ms
}

rig_fault_connections() { grep -c '^conn ' "$RIG_DIR/fault.log"; }

# A station that speaks MMS over TCP only (see mmst_server.py), serving the same
# signal; sets MMST_PORT.
rig_mmst_station_up() {
    local file
    file=$(rig_station_signal) || exit 1
    MMST_PORT=$(rig_free_port)
    python3 -u "$RIG/mmst_server.py" "$MMST_PORT" "$file" >"$RIG_DIR/mmst.log" 2>&1 &
    RIG_PIDS+=($!)
    wait_for 10 grep -q listening "$RIG_DIR/mmst.log" || rig_fail "the MMS-over-TCP station did not start"
    rig_log "station mmst://127.0.0.1:$MMST_PORT/radio"
}

# A station that sends plain audio over HTTP (see http_station.py), the rig's
# signal encoded as FORMAT: mp3, aac or ogg; sets HTTP_STATION_PORT.
rig_http_station_up() {
    local format=$1 dir="$RIG_DIR/station" type codec
    rig_station_signal >/dev/null || exit 1
    case $format in
    mp3) type=audio/mpeg codec=(-c:a libmp3lame -b:a 128k -f mp3) ;;
    aac) type=audio/aac codec=(-c:a aac -b:a 128k -f adts) ;;
    ogg) type=application/ogg codec=(-c:a libvorbis -q:a 4 -f ogg) ;;
    esac
    [ -f "$dir/signal.$format" ] || ffmpeg -loglevel error -y -i "$dir/signal.wav" "${codec[@]}" \
        "$dir/signal.$format" || rig_fail "cannot encode the signal as $format"
    HTTP_STATION_PORT=$(rig_free_port)
    python3 -u "$RIG/http_station.py" "$HTTP_STATION_PORT" "$dir/signal.$format" "$type" \
        >"$RIG_DIR/http-station.log" 2>&1 &
    HTTP_STATION_PID=$!
    RIG_PIDS+=($HTTP_STATION_PID)
    wait_for 10 grep -q listening "$RIG_DIR/http-station.log" || rig_fail "the HTTP station did not start"
    rig_log "station http://127.0.0.1:$HTTP_STATION_PORT/ ($format)"
}

# A name server on 127.0.0.1 for the program (see name_server.py): MODE is
# "silent" (never answers) or "answers" (station.test is 127.0.0.1, nothing else
# exists); sets NAME_SERVER (ip:port).
rig_name_server_up() {
    local port
    port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 -u "$RIG/name_server.py" "$port" "$1" >"$RIG_DIR/name-server.log" 2>&1 &
    RIG_PIDS+=($!)
    NAME_SERVER="127.0.0.1:$port"
    wait_for 10 grep -q listening "$RIG_DIR/name-server.log" || rig_fail "the name server did not start"
}

# A station that tries to hurt its listener (see hostile_station.py) in MODE; sets
# HOSTILE_PORT. A new mode is a new station (the last one is stopped).
rig_hostile_up() {
    local dir="$RIG_DIR/station"
    rig_station_signal >/dev/null || exit 1
    [ -f "$dir/signal.mp3" ] || ffmpeg -loglevel error -y -i "$dir/signal.wav" -c:a libmp3lame \
        -b:a 128k -f mp3 "$dir/signal.mp3" || rig_fail "cannot encode the signal as mp3"
    [ -z "${HOSTILE_PID:-}" ] || { kill "$HOSTILE_PID" 2>/dev/null; wait "$HOSTILE_PID" 2>/dev/null; }
    HOSTILE_PORT=$(rig_free_port)
    /usr/bin/python3 -u "$RIG/hostile_station.py" "$HOSTILE_PORT" "$1" "$dir/signal.wma" \
        "$dir/signal.mp3" >"$RIG_DIR/hostile.log" 2>&1 &
    HOSTILE_PID=$!
    RIG_PIDS+=($HOSTILE_PID)
    wait_for 10 grep -q listening "$RIG_DIR/hostile.log" || rig_fail "the hostile station did not start"
}
