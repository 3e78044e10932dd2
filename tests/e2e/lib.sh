# The rig for the sound tests: desktop, sound server, local station, and the
# test program (Project2_test, which takes the station's
# address from RADIO_E2E_STATION and writes its player's states to its log).
source "$RIG/desktop.sh"
source "$RIG/sound.sh"
source "$RIG/station.sh"

# start_radio STATION_ADDRESS [PROGRAM]
start_radio() {
    export RADIO_E2E_STATION=$1
    rig_start_app ${2:-$PROJECT2_TEST}
    wait_for 30 rig_main_window || rig_fail "the main window did not appear: $(cat "$RIG_DIR/app.log")"
    MAIN=$(rig_main_window)
}

point_main_at() {
    local x y w h
    read -r x y w h < <(rig_geometry "$MAIN")
    # --sync waits for the pointer to move, which it never does when it is there.
    if [ "$(xdotool getmouselocation | cut -d' ' -f1-2)" != "x:$((x + $1)) y:$((y + $2))" ]; then
        xdotool mousemove --sync $((x + $1)) $((y + $2))
    fi
}
click_main_at() {
    point_main_at "$1" "$2"
    xdotool click 1
}

# The buttons, by their place in the main window (frame 4 px, title bar 19 px).
listen() { click_main_at $((4 + 37)) $((23 + 88 + 12)); }
pause() { click_main_at $((4 + 168 + 37)) $((23 + 88 + 12)); }
close_main() { click_main_at $((253 - 14)) 13; }
# pause_timed THREADS, close_timed: the click, and the milliseconds from it until
# the program has at most THREADS threads, or has ended (see click_timed.py).
pause_timed() {
    point_main_at $((4 + 168 + 37)) $((23 + 88 + 12))
    python3 "$RIG/click_timed.py" threads "$APP_PID" "$1"
}
close_timed() {
    point_main_at $((253 - 14)) 13
    python3 "$RIG/click_timed.py" exit "$APP_PID"
}
# The player's own play/stop and mute buttons.
player_play() { click_main_at $((4 + 8 + 14)) $((23 + 57 + 14)); }
player_mute() { click_main_at $((4 + 42 + 11)) $((23 + 60 + 11)); }

# The player's states as the program logged them, one per line.
states() { sed -n 's/^\[player\] [0-9]* state=\([A-Za-z]*\).*/\1/p' "$RIG_DIR/app.log"; }
last_state() { states | tail -1; }
state_is() { [ "$(last_state)" = "$1" ]; }
has_state_since() { tail -n +"$2" "$RIG_DIR/app.log" | grep -q "state=$1"; }
# The machine's own pauses, to tell them from the program's (see ticks.py).
machine_ticks_up() {
    python3 "$RIG/ticks.py" "$RIG_DIR/machine.ticks" &
    RIG_PIDS+=($!)
}
# gaps_since MARK: "LONGEST OWN" over the GUI pauses the program logged after line
# MARK of its log: the longest of all, and the longest that the machine did not
# share (no pause of its own overlapped it).
gaps_since() {
    tail -n +"$1" "$RIG_DIR/app.log" | sed -n 's/.* at=\([0-9.]*\) gap=\([0-9]*\)$/\1 \2/p' |
        python3 -c '
import sys
machine = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
longest = own = 0
for line in sys.stdin:
    end, gap = map(float, line.split())
    start = end - gap / 1000
    longest = max(longest, gap)
    shared = any(m_end > start and m_end - m_len / 1000 < end for m_end, m_len in machine)
    if not shared:
        own = max(own, gap)
print(int(longest), int(own))' "$RIG_DIR/machine.ticks"
}
log_lines() { wc -l <"$RIG_DIR/app.log"; }
# The longest pause of the GUI thread the program reported so far (ms).
max_gap() { grep -o 'maxgap=[0-9]*' "$RIG_DIR/app.log" | tail -1 | cut -d= -f2; }

now() { date +%s.%N; }
seconds_since() { echo "$(now) - $1" | bc; }
within() { (($(echo "$1 <= $2" | bc))); }
# How much has been recorded, in seconds: a point in the recording.
recorded_s() { echo "$(stat -c %s "$REC") / 192000" | bc -l; }
# silent_within SECONDS T0: the recording is silent from SECONDS after the moment T0
# on. It waits until 0.4 s past that point, so that there is something to judge.
silent_within() {
    local until=$(echo "$2 + $1 + 0.4" | bc)
    while (($(echo "$(now) < $until" | bc))); do sleep 0.05; done
    heard_silence "$(echo "$(now) - $2 - $1" | bc)"
}

heard_tones() { rig_heard tones "$REC" --last "${1:-1.5}"; }
heard_silence() { rig_heard silent "$REC" --last "${1:-0.4}"; }

# sound_back_within LIMIT WHAT FROM [LEAD]: once the tones are heard again, their
# first sound after the point FROM of the recording (seconds, see recorded_s) came
# within LIMIT seconds of the moment that point stands for. LEAD is how long before
# FROM that moment was, for a recording started after it.
sound_back_within() {
    local limit=$1 what=$2 from=$3 lead=${4:-0} first back
    wait_for 20 heard_tones 0.5 || rig_fail "$what: no sound"
    first=$(rig_heard report "$REC" --from "$from" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["first"])')
    back=$(printf "%.3f" "$(echo "$first - $from + $lead" | bc)")
    echo "  $what: sound back ${back} s after"
    within "$back" "$limit" || rig_fail "$what: sound came back only after ${back} s"
}

shot() { import -window root -crop "$(rig_geometry "$MAIN" | awk '{print $3"x"$4"+"$1"+"$2}')" "$1"; }
