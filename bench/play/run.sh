#!/usr/bin/env bash
# Time to first sound, dropouts, CPU and peak memory of the radio's player beside
# cvlc, mpv, ffplay and a bare pipeline of the same libraries, all playing the rig's
# stations on 127.0.0.1 into the rig's PulseAudio: VLC serving MMS over HTTP, an
# Icecast 2 MP3 mount fed by ffmpeg, and live HLS in MPEG-TS served by nginx.
# Run by hand, never by CI:
#   bench/play/run.sh [RUNS] [SECONDS]      (default 5 runs of 20 s each)
#   BENCH_STATIONS="mms icecast-mp3 hls"    the stations (default all three)
#   BENCH_PLAYERS="radio bare ffplay mpv cvlc"   the players (default all)
#   BENCH_BUSY=2 bench/play/run.sh ...      two busy loops at normal priority beside
#                                           the players, which run at nice 5
#   BENCH_SMAPS=DIR bench/play/run.sh ...   also keeps each player's memory map
#                                           (/proc/PID/smaps) at the end of its run
#   BENCH_THREADS=DIR bench/play/run.sh ... also keeps each player's CPU and wake-ups
#                                           per thread over its playing seconds
#   BENCH_KEEP=DIR bench/play/run.sh ...    also keeps each run's recording, and the
#                                           radio's log of its states
#   Kept files are named PLAYER-RUN on the MMS station, STATION-PLAYER-RUN on the
#   others.
#   BENCH_LINKS="mobile bad" bench/play/run.sh [RUNS] [SECONDS]
#                                           every station through the rig's link
#                                           (tests/rig/link_relay.py) with each of
#                                           these profiles (none, mobile, bad): the
#                                           stations mms icecast-mp3 hls hls6, the
#                                           players radio ffplay mpv cvlc and 60 s
#                                           of playing unless told otherwise; adds
#                                           silent seconds, programme skipped and
#                                           connections a minute to each row
# The radio is built (build-bench/ or $RADIO_BENCH_BUILD_DIR) with the MMS station's
# address built in, as the real program has it; on the web stations it is the test
# program, the same parts given the address in RADIO_E2E_STATION. Prints the
# tables; the last recorded run is in bench/play/results.md.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
RUNS=${1:-5}
LINKS=${BENCH_LINKS:-}
if [ -n "$LINKS" ]; then
    PLAY_SECONDS=${2:-60}
else
    PLAY_SECONDS=${2:-20}
fi
IDLE_SECONDS=${BENCH_IDLE_SECONDS:-10}
RIG="$root/tests/rig"
export RIG
# The sink's monitor is recorded in 5 ms blocks (the tests use 20): the first sound
# comes within a few blocks of the click, and whole 20 ms blocks at both ends made
# players 10 ms apart look 0 or 20 ms apart.
export RIG_RECORD_LATENCY_MS=${RIG_RECORD_LATENCY_MS:-5}
source "$RIG/desktop.sh"
source "$RIG/sound.sh"
source "$RIG/station.sh"
source "$RIG/web.sh"
source "$RIG/link.sh"
here="$root/bench/play"
work="$RIG_DIR/bench"
mkdir -p "$work"

# VLC serves the station and parec records; the peers and the web servers are
# needed only when asked for.
if [ -n "$LINKS" ]; then
    PLAYERS=${BENCH_PLAYERS:-radio ffplay mpv cvlc}
    STATIONS=${BENCH_STATIONS:-mms icecast-mp3 hls hls6}
else
    PLAYERS=${BENCH_PLAYERS:-radio bare ffplay mpv cvlc}
    STATIONS=${BENCH_STATIONS:-mms icecast-mp3 hls}
fi
for link in $LINKS; do
    case $link in none | mobile | bad) ;; *) rig_fail "no such link profile: $link (none, mobile, bad)" ;; esac
done
needed=(cvlc parec)
for name in $PLAYERS; do
    case $name in mpv | ffplay) needed+=("$name") ;; esac
done
for station in $STATIONS; do
    case $station in
        mms) ;;
        icecast-mp3) needed+=(icecast2 ffmpeg curl) ;;
        hls | hls6) needed+=(nginx ffmpeg) ;;
        *) rig_fail "no such station: $station (mms, icecast-mp3, hls, hls6)" ;;
    esac
done
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || rig_fail "$tool is missing (apt-get install vlc-bin mpv ffmpeg pulseaudio-utils icecast2 nginx curl)"
done
rig_desktop_up
rig_sound_up
# Peers that refuse root (cvlc) play as the station's user: they need the socket.
chmod 755 "$RIG_DIR" "$RIG_DIR/pulse"
if [ -n "$LINKS" ]; then
    # On links the signal is programme.py's, whose every moment can be told from
    # the others, so that a jump in the programme is seen; the rig's station takes
    # it as its own signal (the WMA encoded as tests/rig/station.sh encodes its).
    mkdir -p "$RIG_DIR/station"
    /usr/bin/python3 "$here/programme.py" wav "$RIG_DIR/station/signal.wav" 600 ||
        rig_fail "the programme signal"
    ffmpeg -loglevel error -y -i "$RIG_DIR/station/signal.wav" -c:a wmav2 -b:a 128k \
        -metadata title="Rig Test Tones" -f asf "$RIG_DIR/station/signal.wma" ||
        rig_fail "cannot encode the programme signal"
    chmod 755 "$RIG_DIR/station"
    chmod 644 "$RIG_DIR/station/signal.wma"
fi
RIG_SIGNAL_SECONDS=600 rig_station_up

# The web stations: Icecast with the /mp3 mount only, nginx for HLS. Each source is
# on the air only while its station is measured (station_on, station_off), so
# that no encoder runs beside the players of another station.
chosen=" $STATIONS "
if [[ $chosen == *" icecast-mp3 "* ]]; then
    rig_icecast_up
    for mount in mp3 aac ogg opus; do rig_icecast_source_down $mount; done
fi
[[ $chosen != *" hls "* && $chosen != *" hls6 "* ]] || rig_web_up

echo "building the radio against $STATION_URL ..."
build=${RADIO_BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIO_BUILD_TESTS=ON \
    -DSTATION_URL="mms://127.0.0.1:$STATION_PORT/radio" >/dev/null || rig_fail "configure"
cmake --build "$build" --target Project2 Project2_test -j2 >/dev/null || rig_fail "build"
[[ $chosen == *" mms "* ]] || rig_station_down
flags=$(pkg-config --cflags --libs libavformat libavcodec libswresample libavutil \
    libpulse-simple libpulse)
g++ -O2 -o "$work/bare" "$here/bare.cpp" $flags || rig_fail "bare pipeline"
gcc -O2 -o "$work/wakeups" "$here/wakeups.c" || rig_fail "wake-up loop"
g++ -O2 -fPIC -o "$work/minimal_qt" "$here/minimal_qt.cpp" $(pkg-config --cflags --libs Qt6Widgets) ||
    rig_fail "minimal Qt window"

sounding() { rig_heard report "$1" --from "$2" | grep -vq '"first": null'; }
rec_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
# CPU time in ns, summed over the threads: the scheduler's own count, where the
# clock ticks of /proc/PID/stat (10 ms) would leave a player using 0.2 % of a core
# with 4 of them in 20 s. No thread starts or ends while a player plays on.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
# Memory in MB to a tenth: whole MB, each rounded down, would lower the sum the
# radio is held to by up to 2 MB.
mb() { echo "scale=1; $1 / 1024" | bc; }
hwm_kb() { awk '/VmHWM/{print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# One line per thread: "tid name cpu_ns wakeups", wake-ups as the kernel's count of
# times the thread went to sleep and was woken (voluntary context switches).
thread_lines() {
    local task
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(tr ' ' _ <"$task/comm") $(cut -d' ' -f1 "$task/schedstat")" \
            "$(awk '/^voluntary_ctxt_switches/{print $2}' "$task/status")"
    done 2>/dev/null
}
# Per thread over the playing seconds, kept with BENCH_THREADS=DIR.
thread_use() {
    join <(sort "$1") <(sort "$2") | awk -v s="$3" '{printf "%-16s %6.2f ms/s %6.1f wake-ups/s\n", $2, ($6 - $3) / 1e6 / s, ($7 - $4) / s}'
}
# The process that plays: for cvlc, the vlc under setpriv.
player_pid() {
    local pid=$1 child
    child=$(pgrep -P "$pid" | head -1)
    while [ -n "$child" ]; do pid=$child; child=$(pgrep -P "$pid" | head -1); done
    echo "$pid"
}

# The kernel here reclaims page cache that has not been used for a few seconds, so
# a player whose libraries were last read a while ago waits for the disk while it
# loads them (seen as page faults sleeping on I/O). The station's readiness check
# (ffprobe) has just read FFmpeg's libraries when a peer starts, but not when the
# radio is clicked seconds later. Reading every player's libraries just before it
# starts measures the players rather than the disk.
warm_libraries() {
    ldd "$@" 2>/dev/null | awk '/=> \//{print $3}' | sort -u | xargs cat "$@" >/dev/null 2>&1
    true
}

# The station's address as each player takes it ("mms" for mpv, "mmsh" for the
# FFmpeg-based ones and VLC).
station_url() {
    case $1 in
        mms) [ "$2" = mpv ] && echo "mms://127.0.0.1:$STATION_PORT/radio" ||
            echo "mmsh://127.0.0.1:$STATION_PORT/radio" ;;
        icecast-mp3) echo "$ICECAST_URL/mp3" ;;
        hls | hls6) echo "$WEB_URL/hls/ts/live.m3u8" ;;
    esac
}

# The port a station's address names, which a link stands in front of.
station_port() {
    case $1 in
        mms) echo "$STATION_PORT" ;;
        icecast-mp3) echo "$ICECAST_PORT" ;;
        hls | hls6) echo "$WEB_PORT" ;;
    esac
}

# The Icecast mount's listener gets a burst of 64 kB at the connection, 4 s of
# sound at 128 kb/s, as soon as its source has been on the air that long: the
# state every listener of a running station meets.
burst_full() {
    (($(curl -s -m 0.5 "$ICECAST_URL/mp3" 2>/dev/null | head -c 60000 | wc -c) >= 60000))
}

# The rig's live HLS in MPEG-TS (tests/rig/web.sh), alone: the rig's other three
# forms would each run an encoder beside the players. Started afresh into an
# empty directory; ready once the playlist is full (six segments, as a listener
# meets a running stream).
# hls6 is the same stream cut into 6 s segments: the rig's muxer settings with
# its segment length replaced.
eval "rig_hls_args_2s() $(declare -f rig_hls_args | tail -n +2)"
HLS_SEGMENT_SECONDS=2
rig_hls_args() {
    rig_hls_args_2s
    local i
    for i in "${!hls[@]}"; do
        [ "${hls[i]}" != -hls_time ] || hls[i + 1]=$HLS_SEGMENT_SECONDS
    done
}
hls_on() {
    local dir="$RIG_DIR/web/root/hls/ts"
    rm -rf "$dir"
    HLS_SEGMENT_SECONDS=$([ "$1" = hls6 ] && echo 6 || echo 2)
    rig_hls_ts_start
    HLS_PID=$RIG_HLS_TS_PID
    wait_for $((20 * HLS_SEGMENT_SECONDS)) rig_hls_listed "$dir/live.m3u8" 6 ||
        rig_fail "HLS did not start: $(tail -3 "$RIG_DIR/hls-ts.log")"
}

# station_on STATION / station_off STATION: its source on or off the air.
station_on() {
    case $1 in
        icecast-mp3)
            rig_icecast_source mp3
            wait_for 30 burst_full || rig_fail "the /mp3 mount's burst did not fill"
            ;;
        hls | hls6) hls_on "$1" ;;
    esac
}
station_off() {
    case $1 in
        mms) rig_station_down ;;
        icecast-mp3) rig_icecast_source_down mp3 ;;
        hls | hls6) kill "$HLS_PID" && wait "$HLS_PID" 2>/dev/null ;;
    esac
    true
}

# What is kept of a run is named NAME-RUN (MMS) or STATION-NAME-RUN, with
# @PROFILE after the station on a link.
keep_name() { [ "$1" = mms ] && echo "$2-$run" || echo "$1-$2-$run"; }

# one_run STATION NAME [LINK]: starts the player on the station, measures, stops
# it. Prints "first_sound_s dropouts cpu_percent peak_rss_mb [rss_before_listen_mb
# idle_cpu_percent]"; through a link (the relay already started in front of the
# station, LINK_PORT) "first_sound_s dropouts cpu_percent peak_rss_mb silent_s
# skipped_s".
one_run() {
    local station=$1 name=$2 link=${3:-} rec="$work/$2.raw" at pid ns0 ns1 before="" idle="" cmd url program
    url=$(station_url "$station" "$name")
    if [ -n "$link" ]; then
        # The radio's own form of the MMS address (the built-in one's), given to
        # the test program like the web stations'.
        [ "$station$name" != mmsradio ] || url="mms://127.0.0.1:$STATION_PORT/radio"
        url=${url/:$(station_port "$station")\//:$LINK_PORT/}
    fi
    rm -f "$rec"
    rig_record_start "$rec"
    case $name in
        radio)
            # The MMS station is the program's built-in one; any other is given to
            # the test program.
            if [ "$station" = mms ] && [ -z "$link" ]; then
                program=("$build/src/app/Project2")
            else
                program=(env RADIO_E2E_STATION="$url" "$build/tests/program/Project2_test")
            fi
            rig_start_app "${NICE[@]}" "${program[@]}"
            wait_for 30 rig_main_window || rig_fail "no radio window"
            local win x y w h
            win=$(rig_main_window)
            sleep 1  # the start-up settles; it is not what is measured
            read -r x y w h < <(rig_geometry "$win")
            xdotool mousemove --sync $((x + 4 + 37)) $((y + 23 + 88 + 12))
            pid=$APP_PID
            before=$(hwm_kb "$pid")
            # What the radio costs before it plays, with the pointer where it stays
            # while it plays: its docking ticks (20 a second) run either way.
            ns0=$(cpu_ns "$pid")
            sleep "$IDLE_SECONDS"
            idle=$(echo "scale=3; ($(cpu_ns "$pid") - $ns0) / 10000000 / $IDLE_SECONDS" | bc)
            warm_libraries "${program[-1]}" "$build"/lib/libradio_media_engine*.so
            at=$(/usr/bin/python3 "$here/click.py" "$rec") || rig_fail "click"
            ;;
        *)
            case $name in
                cvlc) cmd=(setpriv --reuid="$RIG_STATION_USER" --regid="$RIG_STATION_USER"
                    --clear-groups env HOME="$RIG_DIR/vlc-home" PULSE_SERVER="$PULSE_SERVER"
                    cvlc --quiet --no-video "$url") ;;
                mpv) cmd=(mpv --no-config --no-video --really-quiet --ao=pulse "$url") ;;
                ffplay) cmd=(ffplay -nodisp -loglevel quiet "$url") ;;
                bare) cmd=("$work/bare" "$url") ;;
            esac
            local binary
            binary=$(command -v "${cmd[0]}")
            [ "$name" != cvlc ] || binary=$(command -v vlc)
            warm_libraries "$binary"
            at=$(rec_bytes "$rec")
            "${NICE[@]}" "${cmd[@]}" >"$work/$name.log" 2>&1 &
            APP_PID=$!
            RIG_PIDS+=($APP_PID)
            ;;
    esac
    local offset
    offset=$(echo "scale=3; $at / ($RIG_SOUND_RATE * 4)" | bc)
    # Wait for sound, then measure the CPU over the playing seconds.
    if ! wait_for 30 sounding "$rec" "$offset"; then
        echo "- - - -"
        kill "$(player_pid "$APP_PID")" "$APP_PID" 2>/dev/null
        rig_record_stop
        return
    fi
    pid=$(player_pid "$APP_PID")
    [ -z "${BENCH_THREADS:-}" ] || thread_lines "$pid" >"$work/threads0"
    ns0=$(cpu_ns "$pid")
    local t0=$SECONDS
    while ((SECONDS - t0 < PLAY_SECONDS)); do sleep 0.2; done
    ns1=$(cpu_ns "$pid")
    if [ -n "${BENCH_THREADS:-}" ]; then
        thread_lines "$pid" >"$work/threads1"
        thread_use "$work/threads0" "$work/threads1" "$PLAY_SECONDS" >"$BENCH_THREADS/$(keep_name "$station${link:+@$link}" "$name").threads"
    fi
    local peak
    peak=$(hwm_kb "$pid")
    # Where the memory is, mapping by mapping, for comparing players.
    [ -z "${BENCH_SMAPS:-}" ] || cp "/proc/$pid/smaps" "$BENCH_SMAPS/$(keep_name "$station${link:+@$link}" "$name").smaps"
    rig_record_stop
    local report first drops
    report=$(rig_heard report "$rec" --from "$offset" --to "$(echo "$offset + $PLAY_SECONDS + 5" | bc)")
    [ -z "${BENCH_KEEP:-}" ] || cp "$rec" "$BENCH_KEEP/$(keep_name "$station${link:+@$link}" "$name").raw"
    first=$(/usr/bin/python3 "$here/onset.py" "$rec" "$offset")
    drops=$(echo "$report" | python3 -c 'import json,sys; print(json.load(sys.stdin)["dropouts"])')
    kill "$APP_PID" 2>/dev/null
    [ "$name" = radio ] || kill "$pid" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    # The radio's log: on the web stations, its states, each with the milliseconds
    # since it started.
    [ -z "${BENCH_KEEP:-}" ] || [ "$name" != radio ] ||
        cp "$RIG_DIR/app.log" "$BENCH_KEEP/$(keep_name "$station${link:+@$link}" radio).log"
    local cpu
    cpu=$(echo "scale=3; ($ns1 - $ns0) / 10000000 / $PLAY_SECONDS" | bc)
    if [ -n "$link" ]; then
        # Over the playing seconds from the first sound: silence, and the
        # programme jumped over (programme.py).
        local programme
        programme=$(/usr/bin/python3 "$here/programme.py" report "$rec" "$first" \
            "$(echo "$first + $PLAY_SECONDS" | bc)")
        echo "$(echo "$first - $offset" | bc) $drops $cpu $(mb "$peak")" \
            "$(echo "$programme" | python3 -c 'import json,sys; p = json.load(sys.stdin); print(p["silent"], p["skipped"])')"
        return
    fi
    echo "$(echo "$first - $offset" | bc) $drops $cpu $(mb "$peak") ${before:+$(mb "$before") $idle}"
}

# floor NAME: a floor process run as the radio is before its click, the window
# settled first; prints "peak_rss_mb cpu_percent" over the idle seconds.
floor() {
    "${NICE[@]}" "$work/$1" >/dev/null 2>&1 &
    local pid=$! ns0
    RIG_PIDS+=($pid)
    sleep 1
    ns0=$(cpu_ns "$pid")
    sleep "$IDLE_SECONDS"
    echo "$(mb "$(hwm_kb "$pid")") $(echo "scale=3; ($(cpu_ns "$pid") - $ns0) / 10000000 / $IDLE_SECONDS" | bc)"
    kill "$pid"
    wait "$pid" 2>/dev/null
}

# A busy machine: loops that take a core each for the whole run, with the players
# below them in priority.
NICE=()
if ((${BENCH_BUSY:-0} > 0)); then
    for _ in $(seq "$BENCH_BUSY"); do
        bash -c 'while :; do :; done' &
        RIG_PIDS+=($!)
    done
    NICE=(nice -n 5)
    echo "with $BENCH_BUSY busy loops beside the players (at nice 5)"
fi

results="$work/results.txt"
: >"$results"
# Lines of "STATION PLAYER figures..." and "floor NAME figures...".
for run in $(seq "$RUNS"); do
    for station in $STATIONS; do
        station_on "$station"
        # Interleaved, so that a slow moment of the machine is shared by all.
        for link in ${LINKS:-""}; do
            for name in $PLAYERS; do
                if [ "$station" = mms ]; then
                    # Each run meets the station fresh, at the start of its signal: the
                    # file never loops during a run (VLC sends a new header at every loop).
                    rig_station_down
                    rig_station_up "$STATION_PORT" 2>/dev/null
                fi
                # A link of its own for each player's run: its clock (and so its
                # stalls) starts at the player's first connection.
                [ -z "$link" ] || rig_link_start bench "$link" 127.0.0.1 "$(station_port "$station")" 2>/dev/null
                line=$(one_run "$station" "$name" "$link")
                if [ -n "$link" ]; then
                    rig_link_stop
                    line="$line $(rig_link_per_minute)"
                    [ -z "${BENCH_KEEP:-}" ] ||
                        cp "${LINK_STATS[bench]}" "$BENCH_KEEP/$(keep_name "$station@$link" "$name").link.json"
                fi
                echo "$station${link:+@$link} $name $line" | tee -a "$results"
            done
        done
        if [ "$station" = mms ] && [ -z "$LINKS" ]; then
            echo "floor qt $(floor minimal_qt)" | tee -a "$results"
            echo "floor wakeups $(floor wakeups)" | tee -a "$results"
        fi
        station_off "$station"
    done
    if [[ $chosen != *" mms "* ]] && [ -z "$LINKS" ]; then
        echo "floor qt $(floor minimal_qt)" | tee -a "$results"
        echo "floor wakeups $(floor wakeups)" | tee -a "$results"
    fi
done

python3 "$here/table.py" "$results" "$RUNS" "$PLAY_SECONDS" | tee "$work/table.md"
echo "(bench/play/results.md holds the last recorded run; update it by hand)"
